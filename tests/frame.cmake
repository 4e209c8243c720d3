# Library frame, memory, time and tracing.
zvs_add_test(frame_test SOURCES frame_test.cpp trace_test.cpp
             LOCKS debug-settings DEPENDS trace_peer viewer_peer Zvdbwin zvsctl)
zvs_add_test(zvsctl_test SOURCES zvsctl_test.cpp LOCKS debug-settings DEPENDS zvsctl)

# The DLL, compiled as C++, still carries no C++ runtime and runs nothing at load.
add_test(NAME ${ZVS_ARCH}.dll_runtime
         COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLL=$<TARGET_FILE:zvsutil>
           -P ${CMAKE_CURRENT_SOURCE_DIR}/support/dll_runtime.cmake)

# A client project configured against the installed package, built and run.
add_test(NAME ${ZVS_ARCH}.client_package
         COMMAND ${CMAKE_COMMAND}
           -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/client
           -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
           -P ${CMAKE_CURRENT_SOURCE_DIR}/client/run.cmake)
set_tests_properties(${ZVS_ARCH}.client_package PROPERTIES TIMEOUT 300)

# The tracing tests start viewer processes with consoles of their own. Run beside the
# whole suite on a freshly started prefix, Wine sometimes failed to start the second of
# them. Running these tests alone makes them dependable, and costs a few seconds.
set_tests_properties(${ZVS_ARCH}.frame_test PROPERTIES RUN_SERIAL TRUE)

# The debug viewer, started as the library starts it and by hand, with hostile
# messages and --all. Its viewers have consoles of their own, as the tracing tests'.
# What the viewer shows of bytes 0x80 to 0x9F depends on the ANSI code page, which Wine
# takes from the Unix locale: the test and its viewers run in code page 1252.
zvs_add_test(viewer_test SOURCES viewer_test.cpp LOCKS debug-settings DEPENDS trace_peer Zvdbwin TIMEOUT 180)
set_tests_properties(${ZVS_ARCH}.viewer_test PROPERTIES RUN_SERIAL TRUE ENVIRONMENT LC_ALL=C.UTF-8)
# zvsctl debug and trace, read back through the library in this build's own
# architecture; the settings are the machine's, hence the lock.
zvs_add_test(zvsctl_debug_test SOURCES zvsctl_debug_test.cpp LOCKS debug-settings DEPENDS zvsctl TIMEOUT 180)
