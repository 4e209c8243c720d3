# Threads, semaphores and mutexes; the message queue; the zero-copy stream buffer.
zvs_add_test(sync_test SOURCES sync_test.cpp TIMEOUT 60)
zvs_add_test(queue_test SOURCES queue_test.cpp sync_faults.cpp TIMEOUT 120)
zvs_add_test(zc_test SOURCES zc_test.cpp sync_faults.cpp TIMEOUT 120)
zvs_add_test(zc_load_test SOURCES zc_load_test.cpp TIMEOUT 120)
zvs_add_test(zvsctl_stream_test SOURCES zvsctl_stream_test.cpp DEPENDS zvsctl)
