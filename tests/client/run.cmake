# Configures the client project against the package with the same mingw toolchain,
# builds it, checks that it linked the mingw import library, and runs it under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
if(NOT WORK)
  set(WORK ${BUILD_DIR}/client-test)
endif()
zvs_client_begin()
step(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/build -G Ninja
     -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${prefix})
step(${CMAKE_COMMAND} --build ${WORK}/build --verbose)
string(FIND "${step_output}" "${prefix}/lib/libzvsutil.dll.a" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the client was not linked with ${prefix}/lib/libzvsutil.dll.a:\n${step_output}")
endif()
zvs_client_run(${WORK}/build/client.exe "client ok 1")
