# The UECP buffer takes frames from two threads at once (and later the time-shift producer): also under ThreadSanitizer.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS threads)
