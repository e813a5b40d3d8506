# The reception table and the noise runs decode tens of seconds of generated stations: slow
# under the sanitizers.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-RdsReceptionSlow.*"
                     PROPERTIES TIMEOUT 600)
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "RdsReceptionSlow.*"
                     PROPERTIES TIMEOUT 600 LABELS slow)
