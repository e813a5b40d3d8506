# Runs the built command-line host as a user does (a child process per command).
target_compile_definitions(${name} PRIVATE VANTREL_FMRADIO_PATH="$<TARGET_FILE:fmradio>"
  VANTREL_FMGEN_PATH="$<TARGET_FILE:fmgen_cli>")
add_dependencies(${name} fmradio fmgen_cli)
# It resamples a generated recording to other rates with libsamplerate.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FMRADIO_TEST_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
target_link_libraries(${name} PRIVATE PkgConfig::FMRADIO_TEST_SAMPLERATE)
# It runs the add-on's threads (demux, device, dialog) in one program: under ThreadSanitizer too.
# In the cross build the tests run under qemu-user, which cannot start the armhf program as a
# child process (that takes binfmt_misc, which CI lacks): labelled spawns there, left out.
if(CMAKE_CROSSCOMPILING)
  set(fmradio_label spawns)
else()
  set(fmradio_label threads)
endif()
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS ${fmradio_label})
