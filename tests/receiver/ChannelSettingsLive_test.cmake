# Threaded (GUI, dialog, demux and device threads): runs under ThreadSanitizer too. The full
# seeks rely on the decoder keeping up with real time (the dialog thread's period is real
# time): labelled realtime only, so that the runs that decode slower (the sanitizers, the
# armhf build under qemu-user) leave them out, and they run alone, so that other tests running
# in parallel cannot slow the decoder below real time.
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-Table/LiveDialogSeek.*:LiveDialogBandSeek.*"
  PROPERTIES TIMEOUT 600 LABELS threads)
gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "Table/LiveDialogSeek.*:LiveDialogBandSeek.*"
  PROPERTIES TIMEOUT 600 LABELS realtime RUN_SERIAL TRUE)
