# This program runs against the real librtlsdr: no replay device on the library path.
set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR "${VANTREL_TEST_EMULATOR}")
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan-real-librtlsdr.supp")
