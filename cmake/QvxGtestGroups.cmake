# Included by CTest (a test directory's TEST_INCLUDE_FILES) for one GoogleTest program; the caller
# sets QVX_GROUP_NAME, _EXE, _DIR, _TIMEOUT, _LABELS and _LONG first (cmake/QvxHelpers.cmake).
#
# Registers the program's cases in groups: each test suite is one CTest test, or several of at
# most QVX_GROUP_SIZE cases when it is large, run in one process of the program. A process for
# every case spent more on starting the program (a fifth of a second under the sanitizers, which
# register each of the libraries' check descriptors as a guarded global and scan them all for
# leaks at the end) than most cases take. The long cases in
# QVX_GROUP_LONG ("Suite.Case=cost") stay tests of their own, named as the case, with their cost,
# so that a fresh tree starts them first; an entry "Suite=cost" gives its cost to each group of
# the suite. <name>_TESTS lists what was registered, for the folders' scripts that add labels after
# this one.
#
# Written as plain commands, not a function: the variables it sets must reach the directory's
# later includes. Every variable it uses starts with qvx_group_.

set(qvx_group_size 12)
set(qvx_group_none_ran "\\] 0 tests from 0 test suites ran")
set(qvx_group_list "${QVX_GROUP_DIR}/${QVX_GROUP_NAME}_cases.txt")
set(${QVX_GROUP_NAME}_TESTS "")

if(NOT EXISTS "${QVX_GROUP_EXE}")
  # The program was not built: one failing test says so, as CMake's own discovery does.
  add_test("${QVX_GROUP_NAME}_NOT_BUILT" "${QVX_GROUP_NAME}_NOT_BUILT")
  list(APPEND ${QVX_GROUP_NAME}_TESTS "${QVX_GROUP_NAME}_NOT_BUILT")
  return()
endif()

# The case list is read again only when the program is newer than the list written from it.
if(NOT EXISTS "${qvx_group_list}" OR "${QVX_GROUP_EXE}" IS_NEWER_THAN "${qvx_group_list}")
  execute_process(COMMAND "${QVX_GROUP_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${QVX_GROUP_DIR}"
    TIMEOUT 120
    RESULT_VARIABLE qvx_group_rc
    OUTPUT_VARIABLE qvx_group_out
    ERROR_VARIABLE qvx_group_err)
  if(NOT qvx_group_rc EQUAL 0)
    file(REMOVE "${qvx_group_list}")
    # A program that cannot list its cases fails as one test that runs the listing again, so that
    # CTest shows what it printed.
    add_test("${QVX_GROUP_NAME}_LIST" "${QVX_GROUP_EXE}" --gtest_list_tests)
    set_tests_properties("${QVX_GROUP_NAME}_LIST" PROPERTIES
      FAIL_REGULAR_EXPRESSION "." TIMEOUT 120 LABELS "${QVX_GROUP_LABELS}")
    list(APPEND ${QVX_GROUP_NAME}_TESTS "${QVX_GROUP_NAME}_LIST")
    return()
  endif()
  file(WRITE "${qvx_group_list}" "${qvx_group_out}")
endif()
# Lines without the listing's comments ("  # GetParam() = ..." prints a parameter's value, which may
# hold a ";" or a word ending in "."), so that no value splits a line or reads as a suite's name.
file(READ "${qvx_group_list}" qvx_group_text)
string(REGEX REPLACE "[ \t]*#[^\n]*" "" qvx_group_text "${qvx_group_text}")
string(REGEX REPLACE "[][;\\]" "" qvx_group_text "${qvx_group_text}")
string(REPLACE "\n" ";" qvx_group_lines "${qvx_group_text}")

# "Suite.Case=cost" and "Suite=cost" pairs as lists of names and of costs.
set(qvx_group_long_names "")
set(qvx_group_long_costs "")
set(qvx_group_suite_names "")
set(qvx_group_suite_costs "")
foreach(qvx_group_entry IN LISTS QVX_GROUP_LONG)
  if(qvx_group_entry MATCHES "^([^.=]+)=([0-9]+)$")
    list(APPEND qvx_group_suite_names "${CMAKE_MATCH_1}")
    list(APPEND qvx_group_suite_costs "${CMAKE_MATCH_2}")
  elseif(qvx_group_entry MATCHES "^(.*)=([0-9]+)$")
    list(APPEND qvx_group_long_names "${CMAKE_MATCH_1}")
    list(APPEND qvx_group_long_costs "${CMAKE_MATCH_2}")
  endif()
endforeach()

# Adds the cases gathered for one suite (qvx_group_suite, qvx_group_cases) as tests.
macro(qvx_group_flush)
  if(qvx_group_suite AND qvx_group_cases)
    list(LENGTH qvx_group_cases qvx_group_n)
    math(EXPR qvx_group_parts "(${qvx_group_n} + ${qvx_group_size} - 1) / ${qvx_group_size}")
    # Parts of even size, in list order.
    math(EXPR qvx_group_each "(${qvx_group_n} + ${qvx_group_parts} - 1) / ${qvx_group_parts}")
    set(qvx_group_part 0)
    set(qvx_group_start 0)
    while(qvx_group_start LESS qvx_group_n)
      math(EXPR qvx_group_part "${qvx_group_part} + 1")
      list(SUBLIST qvx_group_cases ${qvx_group_start} ${qvx_group_each} qvx_group_chunk)
      math(EXPR qvx_group_start "${qvx_group_start} + ${qvx_group_each}")
      list(LENGTH qvx_group_chunk qvx_group_k)
      set(qvx_group_test "${QVX_GROUP_NAME}:${qvx_group_suite}")
      if(qvx_group_parts GREATER 1)
        string(APPEND qvx_group_test ":${qvx_group_part}")
      endif()
      if(qvx_group_parts EQUAL 1 AND NOT qvx_group_suite_has_long)
        set(qvx_group_filter "${qvx_group_suite}.*")
      else()
        list(TRANSFORM qvx_group_chunk PREPEND "${qvx_group_suite}.")
        list(JOIN qvx_group_chunk ":" qvx_group_filter)
      endif()
      add_test("${qvx_group_test}" "${QVX_GROUP_EXE}" "--gtest_filter=${qvx_group_filter}")
      # A case's deadline, and half a minute for each further case of the group. A filter that
      # matched no case would pass with nothing run: that fails.
      math(EXPR qvx_group_timeout "${QVX_GROUP_TIMEOUT} + 30 * (${qvx_group_k} - 1)")
      set_tests_properties("${qvx_group_test}" PROPERTIES
        TIMEOUT ${qvx_group_timeout} LABELS "${QVX_GROUP_LABELS}" FAIL_REGULAR_EXPRESSION "${qvx_group_none_ran}")
      list(FIND qvx_group_suite_names "${qvx_group_suite}" qvx_group_at)
      if(NOT qvx_group_at EQUAL -1)
        list(GET qvx_group_suite_costs ${qvx_group_at} qvx_group_cost)
        set_tests_properties("${qvx_group_test}" PROPERTIES COST ${qvx_group_cost})
      endif()
      if(qvx_group_k EQUAL 1)
        # A group of one case is skipped when the case is. A larger group passes when none of its
        # cases fails: the skip pattern would hide a failure beside a skipped case.
        set_tests_properties("${qvx_group_test}" PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
      endif()
      list(APPEND ${QVX_GROUP_NAME}_TESTS "${qvx_group_test}")
    endwhile()
  endif()
  set(qvx_group_cases "")
  set(qvx_group_suite_has_long FALSE)
endmacro()

set(qvx_group_suite "")
set(qvx_group_cases "")
set(qvx_group_suite_has_long FALSE)
foreach(qvx_group_line IN LISTS qvx_group_lines)
  if(qvx_group_line MATCHES "^([^ ]+)\\.$")
    # "Suite." (or "Typed/0.", its "# TypeParam = int" gone)
    qvx_group_flush()
    set(qvx_group_suite "${CMAKE_MATCH_1}")
    if(qvx_group_suite MATCHES "^DISABLED_|/DISABLED_")
      set(qvx_group_suite "")
    endif()
  elseif(qvx_group_suite AND qvx_group_line MATCHES "^  ([^ ]+)")
    # "  Case" or "  Case/3"
    set(qvx_group_case "${CMAKE_MATCH_1}")
    if(qvx_group_case MATCHES "^DISABLED_")
      continue()
    endif()
    list(FIND qvx_group_long_names "${qvx_group_suite}.${qvx_group_case}" qvx_group_at)
    if(qvx_group_at EQUAL -1)
      list(APPEND qvx_group_cases "${qvx_group_case}")
    else()
      set(qvx_group_test "${qvx_group_suite}.${qvx_group_case}")
      list(GET qvx_group_long_costs ${qvx_group_at} qvx_group_cost)
      add_test("${qvx_group_test}" "${QVX_GROUP_EXE}" "--gtest_filter=${qvx_group_test}")
      set_tests_properties("${qvx_group_test}" PROPERTIES
        TIMEOUT ${QVX_GROUP_TIMEOUT} LABELS "${QVX_GROUP_LABELS}" COST ${qvx_group_cost}
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" FAIL_REGULAR_EXPRESSION "${qvx_group_none_ran}")
      list(APPEND ${QVX_GROUP_NAME}_TESTS "${qvx_group_test}")
      set(qvx_group_suite_has_long TRUE)
    endif()
  endif()
endforeach()
qvx_group_flush()
if(NOT ${QVX_GROUP_NAME}_TESTS)
  # A listing that gave no case to run (none, or none this reading understood) would leave the
  # program without a test and its cases unrun: one test fails, showing the listing.
  add_test("${QVX_GROUP_NAME}_NO_CASES" "${QVX_GROUP_EXE}" --gtest_list_tests)
  set_tests_properties("${QVX_GROUP_NAME}_NO_CASES" PROPERTIES WILL_FAIL TRUE TIMEOUT 120 LABELS "${QVX_GROUP_LABELS}")
  list(APPEND ${QVX_GROUP_NAME}_TESTS "${QVX_GROUP_NAME}_NO_CASES")
endif()
