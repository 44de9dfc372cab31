# MLINST's readers of outside input: the post-office files and the command line.
zel_fuzz(fuzz_mlinst_po mlinst_po_fuzz.cpp mlinst_core)
zel_fuzz(fuzz_mlinst_cmdline mlinst_cmdline_fuzz.cpp mlinst_core)
# MLINST as it is started, over a post office whose every file it reads
# (CONTROL.GLB and FLAG.GLB among them) comes from outside.
zel_fuzz(fuzz_mlinst mlinst_fuzz.cpp mlinst_core)
