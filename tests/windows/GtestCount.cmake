# Runs one GoogleTest program and passes only when its closing lines account
# for every test the filter selects. Under Wine a program that crashes after
# its tests, or at a thread's exit in the middle of them, can still end with
# 0; the count of passed and skipped tests does not lie.
#   cmake -DEMULATOR=<program or empty> -DPROGRAM=<test program> [-DFILTER=<gtest filter>]
#         -P GtestCount.cmake
set(filter)
if(FILTER)
  set(filter --gtest_filter=${FILTER})
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_list_tests ${filter}
                OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests failed: ${rc}")
endif()
# test names are the indented lines; disabled ones do not run
string(REGEX MATCHALL "\n  [^\n]+" names "\n${listed}")
list(FILTER names EXCLUDE REGEX "^\n  DISABLED_")
list(LENGTH names expected)
if(expected EQUAL 0)
  message(FATAL_ERROR "the filter selects no test")
endif()

execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${filter}
                OUTPUT_VARIABLE out ECHO_OUTPUT_VARIABLE RESULT_VARIABLE rc)
set(passed 0)
set(skipped 0)
if(out MATCHES "\n\\[  PASSED  \\] ([0-9]+) tests?\\.")
  set(passed ${CMAKE_MATCH_1})
endif()
if(out MATCHES "\n\\[  SKIPPED \\] ([0-9]+) tests?,")
  set(skipped ${CMAKE_MATCH_1})
endif()
math(EXPR ran "${passed} + ${skipped}")
if(NOT rc EQUAL 0 OR NOT ran EQUAL expected)
  message(FATAL_ERROR "exit code ${rc}; ${passed} passed and ${skipped} skipped of ${expected} tests")
endif()
message(STATUS "${passed} passed and ${skipped} skipped of ${expected} tests")
