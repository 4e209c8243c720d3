# Threads, semaphores and mutexes.
zvs_add_test(sync_test SOURCES sync_test.cpp TIMEOUT 60)
