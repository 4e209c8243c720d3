# Builds the client with the mingw compiler and nothing but what pkg-config says of the
# package (C_COMPILER names the compiler), and runs it under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
zvs_client_begin()
step(${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${prefix}/lib/pkgconfig PKG_CONFIG_PATH=
     pkg-config --cflags --libs zvsutil)
separate_arguments(flags UNIX_COMMAND "${step_output}")
file(MAKE_DIRECTORY ${WORK}/build)
step(${C_COMPILER} ${CMAKE_CURRENT_LIST_DIR}/client.c ${flags} -o ${WORK}/build/client.exe)
zvs_client_run(${WORK}/build/client.exe "client ok 1")
