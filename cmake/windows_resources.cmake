# The Windows executable's version resource (the Details tab of a file's
# properties) and its application manifest, which declares it aware of
# paths longer than MAX_PATH.
enable_language(RC)
configure_file(src/cli/Vorlamint.exe.manifest.in Vorlamint.exe.manifest @ONLY)
configure_file(src/cli/resources_win32.rc.in resources_win32.rc @ONLY)
target_sources(Vorlamint PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/resources_win32.rc)
