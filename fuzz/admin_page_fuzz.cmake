# The administrator host and the gateway's page take the Extension-Data
# value from the directory.
zel_fuzz(fuzz_admin_page ${CMAKE_CURRENT_SOURCE_DIR}/admin_page_fuzz.cpp zeladminhost)
add_dependencies(fuzz_admin_page ZEL3EADM)
