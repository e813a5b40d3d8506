# Streams on a second thread and cancels from another: runs under ThreadSanitizer too.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS threads)
