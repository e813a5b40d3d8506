# Seventeen cases of four seconds of generated stations each: slow under the sanitizers.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS slow)
