# Demux, device and replay threads of live reception: also run under ThreadSanitizer.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS threads)
