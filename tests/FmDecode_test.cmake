# The audio quality measurements decode many seconds of generated stations: slow under the
# sanitizers.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-FmDecodeQuality.*" PROPERTIES TIMEOUT 600)
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "FmDecodeQuality.*" PROPERTIES TIMEOUT 600 LABELS slow)
