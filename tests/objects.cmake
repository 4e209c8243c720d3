# Object bookkeeping: intrusive lists and the handle table.
zvs_add_test(lists_test SOURCES lists_test.cpp FAMILY_9X)
zvs_add_test(handles_test SOURCES handles_test.cpp FAMILY_9X TIMEOUT 120)

# The counter's wrap, white-box: the table's sources compiled into the test program
# with a hook to set the counter. The DLL is never built with the hook.
zvs_add_test(handles_wrap_test SOURCES handles_wrap_test.cpp
             ${PROJECT_SOURCE_DIR}/src/objects/handles.c
             ${PROJECT_SOURCE_DIR}/src/objects/handle_core.c)
target_compile_definitions(handles_wrap_test PRIVATE ZVSUTIL_STATIC ZVS_HANDLE_TEST_HOOKS)
