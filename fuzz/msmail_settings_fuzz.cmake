# MLSESS's readers of outside input: the settings file and UNIX.ICV.
zel_fuzz(fuzz_msmail_settings msmail_settings_fuzz.cpp mlsess_core)
