# The harness test: runs the sample programs with the command that CTest gives every test
# program, through the cross-compiling emulator, and checks that only the one that ran to
# its end passes. The last two cases put a runner in front that makes Wine's process die
# by a signal once, so that the run once more is judged by its own report alone.
#   -DEMULATOR=scripts/wine-test -DBIN=<bin folder> -DARGS=<test arguments, |-separated>
#   -DDIES_ONCE=<tests/harness/dies-once> -DWINE_RUN=<scripts/wine-run> -DSCRATCH=<folder>
string(REPLACE "|" ";" args "${ARGS}")
set(failures "")

# Runs `program` and checks its status and that its output holds every text of `says`.
function(expect label program should_pass)
  execute_process(COMMAND ${EMULATOR} ${BIN}/${program}.exe ${args} WORKING_DIRECTORY ${BIN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  set(problems "")
  if(should_pass AND NOT rc STREQUAL "0")
    list(APPEND problems "it failed with status ${rc}")
  elseif(NOT should_pass AND rc STREQUAL "0")
    list(APPEND problems "it passed")
  endif()
  foreach(text IN LISTS ARGN)
    string(FIND "${out}${err}" "${text}" at)
    if(at EQUAL -1)
      list(APPEND problems "its output lacks \"${text}\"")
    endif()
  endforeach()
  if(problems)
    string(REPLACE ";" ", " problems "${problems}")
    message(SEND_ERROR "${label}: ${problems}\n--- output:\n${out}\n--- errors:\n${err}")
  else()
    message(STATUS "${label}: status ${rc}, as it should be")
  endif()
endfunction()

set(started "[       OK ] Ending.BeforeTheFault")
set(cut_short "did not run to its end")
expect("stack overflow" harness_overflow FALSE "${started}" "${cut_short}")
expect("exit with status 0 half-way" harness_early_exit FALSE "${started}" "exiting with status 0" "${cut_short}")
expect("run to its end" harness_complete TRUE "[  PASSED  ] 3 tests.")

set(ENV{ZVS_WINE_RUN} ${DIES_ONCE})
set(ENV{ZVS_REAL_WINE_RUN} ${WINE_RUN})
set(ENV{ZVS_DIES_ONCE_MARK} ${SCRATCH}/died)
set(again "running the test once more")
file(REMOVE ${SCRATCH}/died)
expect("death by a signal, then a stack overflow" harness_overflow FALSE "${again}" "${cut_short}")
file(REMOVE ${SCRATCH}/died)
expect("death by a signal, then a run to its end" harness_complete TRUE "${again}" "[  PASSED  ] 3 tests.")
file(REMOVE ${SCRATCH}/died)
