# The queue tests run producer and reader threads: also under ThreadSanitizer.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS threads)
