# Threaded: runs under ThreadSanitizer too. The receiver's end-of-input call is wrapped at link
# time so that the test can count how often the device thread makes it.
target_link_options(${name} PRIVATE -Wl,--wrap=_ZN14cRadioReceiver13EndDataBufferEv)
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS threads)
