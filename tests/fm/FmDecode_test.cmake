# The audio quality measurements decode many seconds of generated stations: slow under the
# sanitizers. The cross-thread reads of the levels run under ThreadSanitizer.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-FmDecodeQuality.*:FmDecodeThreads.*"
                     PROPERTIES TIMEOUT 600)
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "FmDecodeQuality.*"
                     PROPERTIES TIMEOUT 600 LABELS slow)
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "FmDecodeThreads.*"
                     PROPERTIES TIMEOUT 600 LABELS threads)
