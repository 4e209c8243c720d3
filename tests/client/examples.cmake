# Builds the examples of the package (PREFIX/examples, as a user finds them there) with
# find_package and the mingw toolchain file TOOLCHAIN, and runs each under Wine; each
# must end with its closing line.
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
zvs_client_begin()
step(${CMAKE_COMMAND} -S ${prefix}/examples -B ${WORK}/build -G Ninja
     -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${prefix})
step(${CMAKE_COMMAND} --build ${WORK}/build --verbose)
string(FIND "${step_output}" "${prefix}/lib/libzvsutil.dll.a" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the examples were not linked with ${prefix}/lib/libzvsutil.dll.a:\n${step_output}")
endif()
zvs_client_run(${WORK}/build/settings/settings.exe "settings example ok")
zvs_client_run(${WORK}/build/stream/stream.exe "stream example ok")
