# Configures the client project against the package with the same mingw toolchain,
# builds it, checks that it linked the mingw import library, and runs it under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
if(NOT WORK)
  set(WORK ${BUILD_DIR}/client-test)
endif()
zvs_client_begin()
zvs_client_build(${CMAKE_CURRENT_LIST_DIR} libzvsutil.dll.a -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
zvs_client_run(${WORK}/build/client.exe "client ok 1")
