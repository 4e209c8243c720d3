# Configures the Microsoft-ABI client against the package (MSVC_ARCH: i686 or x86_64),
# builds it with clang in MSVC mode and lld-link, checks that the package gave it
# zvsutil.lib, and runs it under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/../client/steps.cmake)
zvs_client_begin()
step(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/build -G Ninja
     -DZVS_MSVC_ARCH=${MSVC_ARCH} -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
     -DCMAKE_PREFIX_PATH=${prefix})
step(${CMAKE_COMMAND} --build ${WORK}/build --verbose)
string(FIND "${step_output}" "${prefix}/lib/zvsutil.lib" at)
if(at EQUAL -1 OR step_output MATCHES "libzvsutil\\.dll\\.a")
  message(FATAL_ERROR "the client was not linked with ${prefix}/lib/zvsutil.lib alone:\n${step_output}")
endif()
zvs_client_run(${WORK}/build/msvc_client.exe "msvc client ok")
