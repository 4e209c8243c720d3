# Threads, semaphores and mutexes; the message queue; the zero-copy stream buffer.
zvs_add_test(sync_test SOURCES sync_test.cpp TIMEOUT 60)
zvs_add_test(zc_load_test SOURCES zc_load_test.cpp TIMEOUT 120)
