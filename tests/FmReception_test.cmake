# Each case decodes seconds of generated stations: slow under the sanitizers.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS slow)
