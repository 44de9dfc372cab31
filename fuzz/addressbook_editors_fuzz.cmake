# The address book editors' readers of outside input: their settings files,
# and the fields and X.400 tags of ZEL.ADR's address data.
zel_fuzz(fuzz_editor_settings editor_settings_fuzz.cpp zeldaddr_core zelwaddr_core mlsess_core)
zel_fuzz(fuzz_entry_fields entry_fields_fuzz.cpp zelwaddr_core)
