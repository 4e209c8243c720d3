# What the client checks share. Each check runs as a CMake script with
#   BUILD_DIR  the build tree whose install is checked, or
#   PREFIX     an install tree or unzipped release to check instead (nothing is installed);
#   WORK       a scratch folder of the check's own, emptied first;
#   EMULATOR   the wrapper that runs a program under Wine.

# Runs one command; its failure ends the check with the command's output.
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

# Empties WORK and sets `prefix` to the package under test, installing BUILD_DIR into
# WORK/install unless PREFIX names one.
macro(zvs_client_begin)
  file(REMOVE_RECURSE ${WORK})
  if(PREFIX)
    set(prefix ${PREFIX})
  else()
    set(prefix ${WORK}/install)
    step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  endif()
endmacro()

# Runs a client program under Wine beside a copy of the package's DLL, and checks that its
# output ends with the closing line `expect`. The exit status alone does not show that it
# ran to its end (under this Wine a stack overflow can also end a program with 0); the
# closing line, printed after every check, does.
function(zvs_client_run exe expect)
  get_filename_component(dir ${exe} DIRECTORY)
  file(COPY ${prefix}/bin/zvsutil.dll DESTINATION ${dir})
  step(${EMULATOR} ${exe})
  if(NOT step_output MATCHES "${expect}\r?\n?$")
    message(FATAL_ERROR "${exe} did not end with its closing line '${expect}'; it printed: ${step_output}")
  endif()
  message(STATUS "${exe}: ${step_output}")
endfunction()

# Configures the client project `source` against the package in WORK/build with the
# further CMake arguments given, builds it, and checks that its link read the package's
# import library `implib` (libzvsutil.dll.a or zvsutil.lib) and not the other one.
function(zvs_client_build source implib)
  step(${CMAKE_COMMAND} -S ${source} -B ${WORK}/build -G Ninja -DCMAKE_PREFIX_PATH=${prefix} ${ARGN})
  step(${CMAKE_COMMAND} --build ${WORK}/build --verbose)
  if(implib STREQUAL "zvsutil.lib")
    set(other "libzvsutil\\.dll\\.a")
  else()
    set(other "[/\\\\]zvsutil\\.lib")
  endif()
  string(FIND "${step_output}" "${prefix}/lib/${implib}" at)
  if(at EQUAL -1 OR step_output MATCHES "${other}")
    message(FATAL_ERROR "${source} was not linked with ${prefix}/lib/${implib} alone:\n${step_output}")
  endif()
endfunction()
