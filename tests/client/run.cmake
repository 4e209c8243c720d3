# Installs the build into a scratch prefix, configures the client project against that
# package with the same toolchain, builds it, and runs it under Wine beside the DLL.
set(prefix ${BUILD_DIR}/client-test/install)
set(client ${BUILD_DIR}/client-test/build)
file(REMOVE_RECURSE ${BUILD_DIR}/client-test)
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()
step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${client} -G Ninja
     -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${prefix})
step(${CMAKE_COMMAND} --build ${client})
file(COPY ${prefix}/bin/zvsutil.dll DESTINATION ${client})
step(${EMULATOR} ${client}/client.exe)
# The client's status alone does not show that it ran to its end (under this Wine a stack
# overflow also ends a program with 0): its closing line, printed after every check, does.
if(NOT step_output MATCHES "client ok 1\r?\n?$")
  message(FATAL_ERROR "the client did not end with its closing line; it printed: ${step_output}")
endif()
message(STATUS "client: ${step_output}")
