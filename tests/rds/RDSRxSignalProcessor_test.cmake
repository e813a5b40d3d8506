# The sensitivity sweep runs a minute of noisy multiplex: slow under the sanitizers.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-RDSSensitivity.*" PROPERTIES TIMEOUT 600)
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "RDSSensitivity.*" PROPERTIES TIMEOUT 600 LABELS slow)
