# Builds the examples of the package (PREFIX/examples, as a user finds them there) with
# find_package and the mingw toolchain file TOOLCHAIN, and runs each under Wine; each
# must end with its closing line.
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
zvs_client_begin()
zvs_client_build(${prefix}/examples libzvsutil.dll.a -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
zvs_client_run(${WORK}/build/settings/settings.exe "settings example ok")
zvs_client_run(${WORK}/build/stream/stream.exe "stream example ok")
