# Further clients of the installed package, beside client_package: a pkg-config build,
# the header in every language mode, and a client built as Microsoft's toolchain builds
# one.
set(ZVS_CLIENT_ARGS -DBUILD_DIR=${CMAKE_BINARY_DIR} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
    -DC_COMPILER=${CMAKE_C_COMPILER} -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DMSVC_ARCH=${CMAKE_SYSTEM_PROCESSOR} -DVERSION=${PROJECT_VERSION})
add_test(NAME ${ZVS_ARCH}.client_pkgconfig
         COMMAND ${CMAKE_COMMAND} ${ZVS_CLIENT_ARGS} -DWORK=${CMAKE_BINARY_DIR}/client-pkgconfig
           -P ${CMAKE_CURRENT_SOURCE_DIR}/client/pkgconfig.cmake)
add_test(NAME ${ZVS_ARCH}.client_header
         COMMAND ${CMAKE_COMMAND} ${ZVS_CLIENT_ARGS} -DWORK=${CMAKE_BINARY_DIR}/client-header
           -P ${CMAKE_CURRENT_SOURCE_DIR}/client/header.cmake)
add_test(NAME ${ZVS_ARCH}.client_msvc
         COMMAND ${CMAKE_COMMAND} ${ZVS_CLIENT_ARGS} -DWORK=${CMAKE_BINARY_DIR}/client-msvc
           -P ${CMAKE_CURRENT_SOURCE_DIR}/msvc_client/run.cmake)
set_tests_properties(${ZVS_ARCH}.client_pkgconfig ${ZVS_ARCH}.client_header ${ZVS_ARCH}.client_msvc
                     PROPERTIES TIMEOUT 300)
