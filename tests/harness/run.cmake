# The harness test: runs the sample programs with the command that CTest gives every test
# program, through the cross-compiling emulator, and checks that each passes or fails as
# it should and says what it should. Two cases put a runner in front that makes Wine's
# process die by a signal once, so that the run once more is judged by its own report;
# three more end a hung program as CTest ends a test for its time, the last with a
# stand-in for the runner that does not end on a signal.
#   -DEMULATOR=scripts/wine-test -DBIN=<bin folder> -DARGS=<test arguments, |-separated>
#   -DDIES_ONCE=<tests/harness/dies-once> -DENDS_FOR_TIME=<tests/harness/ends-for-time>
#   -DIGNORES_SIGNALS=<tests/harness/ignores-signals> -DWINE_RUN=<scripts/wine-run>
#   -DSCRATCH=<folder>
string(REPLACE "|" ";" args "${ARGS}")

# expect(<label> <program> PASS|FAIL [ARGS <argument>...] [SAYS <text>...] [LACKS <text>...]
#        [RUNNER <command>...])
# runs `program` with the test arguments and then ARGS, RUNNER in front of the emulator,
# and checks its status and that its output holds every text of SAYS and none of LACKS.
function(expect label program outcome)
  cmake_parse_arguments(ARG "" "" "ARGS;SAYS;LACKS;RUNNER" ${ARGN})
  execute_process(COMMAND ${ARG_RUNNER} ${EMULATOR} ${BIN}/${program}.exe ${args} ${ARG_ARGS}
                  WORKING_DIRECTORY ${BIN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  set(problems "")
  if(outcome STREQUAL "PASS" AND NOT rc STREQUAL "0")
    list(APPEND problems "it failed with status ${rc}")
  elseif(outcome STREQUAL "FAIL" AND rc STREQUAL "0")
    list(APPEND problems "it passed")
  endif()
  foreach(text IN LISTS ARG_SAYS)
    string(FIND "${out}${err}" "${text}" at)
    if(at EQUAL -1)
      list(APPEND problems "its output lacks \"${text}\"")
    endif()
  endforeach()
  foreach(text IN LISTS ARG_LACKS)
    string(FIND "${out}${err}" "${text}" at)
    if(NOT at EQUAL -1)
      list(APPEND problems "its output holds \"${text}\"")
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
set(passed "[  PASSED  ] 3 tests.")
set(no_test "ran no test")
expect("stack overflow" harness_overflow FAIL SAYS "${started}" "${cut_short}")
expect("exit with status 0 half-way" harness_early_exit FAIL SAYS "${started}" "exiting with status 0" "${cut_short}")
expect("run to its end" harness_complete PASS SAYS "${passed}")

# A program that ran no test proves nothing.
expect("a filter that matches no test" harness_complete FAIL ARGS --gtest_filter=Nothing.Matches
       SAYS "${no_test}: its report lists 0")
expect("every test skipped or disabled" harness_all_skipped FAIL SAYS "${no_test}: its report lists 2, of which 1 skipped and 1 disabled")
expect("no test at all" harness_no_tests FAIL SAYS "${no_test}")

# GoogleTest writes one report over the last at the end of each run; every run asked for
# must end.
expect("three runs to their end" harness_complete PASS ARGS --gtest_repeat=3
       SAYS "Repeating all tests (iteration 3)" "${passed}")
expect("one run of the program that leaves in its second" harness_late_exit PASS SAYS "${passed}")
expect("exit with status 0 half-way through the second of two runs" harness_late_exit FAIL ARGS --gtest_repeat=2
       SAYS "exiting with status 0 in the second run" "finished 1 of its 2 runs")
set(ENV{GTEST_REPEAT} 2)
expect("the same, the two runs asked for through the environment" harness_late_exit FAIL
       SAYS "exiting with status 0 in the second run" "finished 1 of its 2 runs")
expect("the flag wins over the environment" harness_late_exit PASS ARGS --gtest_repeat=1 SAYS "${passed}")
unset(ENV{GTEST_REPEAT})

# A program ended for its time shows how far it got, and leaves no process behind. What
# wine-test leaves in its temporary folder when it is killed stays in the build tree.
set(hangs "hanging until the test is ended for its time")
set(late "did not come through")
file(MAKE_DIRECTORY ${SCRATCH}/tmp)
set(ENV{TMPDIR} ${SCRATCH}/tmp)
expect("a hung program, killed as CTest ends a test for its time" harness_hang FAIL
       RUNNER ${ENDS_FOR_TIME} KILL "${hangs}"
       SAYS "[ RUN      ] Ending.HalfWay" "${hangs}" "ends-for-time: killed" LACKS "${late}")
expect("a hung program, ended by SIGTERM" harness_hang FAIL RUNNER ${ENDS_FOR_TIME} TERM "${hangs}"
       SAYS "[ RUN      ] Ending.HalfWay" "${hangs}" "ended by SIGTERM while harness_hang.exe ran"
            "ends-for-time: the command ended with status 143"
       LACKS "${late}" "has not ended" "still running")
set(ENV{ZVS_WINE_RUN} ${IGNORES_SIGNALS})
expect("a hung program that does not end on SIGTERM" harness_hang FAIL
       RUNNER ${ENDS_FOR_TIME} TERM "${hangs}"
       SAYS "${hangs}" "ended by SIGTERM" "ends-for-time: the command ended with status 143"
       LACKS "${late}" "has not ended" "still running")
unset(ENV{ZVS_WINE_RUN})
file(REMOVE_RECURSE ${SCRATCH}/tmp)
unset(ENV{TMPDIR})

set(ENV{ZVS_WINE_RUN} ${DIES_ONCE})
set(ENV{ZVS_REAL_WINE_RUN} ${WINE_RUN})
set(ENV{ZVS_DIES_ONCE_MARK} ${SCRATCH}/died)
set(again "running the test once more")
file(REMOVE ${SCRATCH}/died)
expect("death by a signal, then a stack overflow" harness_overflow FAIL SAYS "${again}" "${cut_short}")
file(REMOVE ${SCRATCH}/died)
expect("death by a signal, then a run to its end" harness_complete PASS
       SAYS "dies-once: this first run dies" "${again}" "Running main() from" "${passed}")
file(REMOVE ${SCRATCH}/died)
