# The selectivity, blend, response and distortion cases decode many seconds of generated stations:
# slow under the sanitizers. The mute cases are short enough for every run.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*Muted*" PROPERTIES TIMEOUT 600)
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Muted*"
                     PROPERTIES TIMEOUT 600 LABELS slow)
