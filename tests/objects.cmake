# Object bookkeeping: intrusive lists and the handle table.
zvs_add_test(lists_test SOURCES lists_test.cpp)
