# MLINST's readers of outside input: the post-office files and the command line.
zel_fuzz(fuzz_mlinst_po mlinst_po_fuzz.cpp mlinst_core)
zel_fuzz(fuzz_mlinst_cmdline mlinst_cmdline_fuzz.cpp mlinst_core)
