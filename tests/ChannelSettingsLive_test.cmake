# Threaded (GUI, dialog, demux and device threads): runs under ThreadSanitizer too. The full
# seeks rely on the decoder keeping up with real time (the dialog thread's period is real
# time): labelled slow only, so that the sanitizer runs, which decode slower, leave them out.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-Table/LiveDialogSeek.*"
  PROPERTIES TIMEOUT 600 LABELS threads)
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "Table/LiveDialogSeek.*"
  PROPERTIES TIMEOUT 600 LABELS slow)
