# Runs the built command-line host as a user does (a child process per command).
target_compile_definitions(${name} PRIVATE VANTREL_FMRADIO_PATH="$<TARGET_FILE:fmradio>")
add_dependencies(${name} fmradio)
# It runs the add-on's threads (demux, device, dialog) in one program: under ThreadSanitizer too.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS threads)
