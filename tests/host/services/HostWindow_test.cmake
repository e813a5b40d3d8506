# Threaded (waits fed from other threads): runs under ThreadSanitizer too.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS threads)
