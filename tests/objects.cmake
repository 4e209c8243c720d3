# Object bookkeeping: intrusive lists and the handle table.
zvs_add_test(lists_test SOURCES lists_test.cpp FAMILY_9X)
zvs_add_test(handles_test SOURCES handles_test.cpp FAMILY_9X TIMEOUT 120)

# The counter's wrap and lookups raced by a change, white-box: the table's sources
# compiled into the test program with hooks to set the counter, reach the slots and run a
# change between two reads of a lookup. The DLL is never built with the hooks. The
# sources get the DLL's own flags and the hooks, nothing else; the test's own file calls
# the copy compiled in, not the DLL's exports.
add_library(zvs_handles_hooked OBJECT ${PROJECT_SOURCE_DIR}/src/objects/handles.cpp
            ${PROJECT_SOURCE_DIR}/src/objects/handle_core.cpp)
target_link_libraries(zvs_handles_hooked PRIVATE zvs_dll_build)
target_compile_definitions(zvs_handles_hooked PRIVATE ZVS_HANDLE_TEST_HOOKS)
zvs_add_test(handles_wrap_test SOURCES handles_wrap_test.cpp $<TARGET_OBJECTS:zvs_handles_hooked>)
target_compile_definitions(handles_wrap_test PRIVATE ZVSUTIL_STATIC ZVS_HANDLE_TEST_HOOKS)
target_include_directories(handles_wrap_test PRIVATE ${PROJECT_SOURCE_DIR}/src/objects)
