# Host, demux and status threads around the receiver: also run under ThreadSanitizer.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS threads)
