# The harness itself: a test program passes only when it ran to its end, ran at least one
# test, and said so, and one that is ended for its time shows how far it got. Sample
# programs from one source overflow their stack, exit with status 0 half-way (in their
# first run or only in their second), hang, or end normally; two more run no test. They
# are run with every test program's arguments through the emulator, and the harness test
# passes only when each ends as it should.
foreach(ending overflow early_exit late_exit hang complete)
  zvs_add_test_program(harness_${ending} SOURCES harness/ending.cpp)
  string(TOUPPER ${ending} macro)
  target_compile_definitions(harness_${ending} PRIVATE ZVS_ENDING_${macro})
  # The infinite recursion is the point of one sample; no warning about it.
  target_compile_options(harness_${ending} PRIVATE -Wno-infinite-recursion)
endforeach()
zvs_add_test_program(harness_no_tests SOURCES harness/idle.cpp)
zvs_add_test_program(harness_all_skipped SOURCES harness/idle.cpp)
target_compile_definitions(harness_all_skipped PRIVATE ZVS_IDLE_SKIPPED)
list(JOIN ZVS_TEST_ARGUMENTS "|" harness_args)
add_test(NAME ${ZVS_ARCH}.harness
         COMMAND ${CMAKE_COMMAND}
           -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR} -DBIN=${CMAKE_BINARY_DIR}/bin
           "-DARGS=${harness_args}" -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}
           -DDIES_ONCE=${CMAKE_CURRENT_SOURCE_DIR}/harness/dies-once
           -DENDS_FOR_TIME=${CMAKE_CURRENT_SOURCE_DIR}/harness/ends-for-time
           -DIGNORES_SIGNALS=${CMAKE_CURRENT_SOURCE_DIR}/harness/ignores-signals
           -DWINE_RUN=${PROJECT_SOURCE_DIR}/scripts/wine-run
           -P ${CMAKE_CURRENT_SOURCE_DIR}/harness/run.cmake)
set_tests_properties(${ZVS_ARCH}.harness PROPERTIES TIMEOUT 300)
