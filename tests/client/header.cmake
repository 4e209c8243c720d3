# Compiles the installed header with -Wall -Wextra -pedantic -Werror as C89, C99, C11,
# C++98, C++11 and C++17 with the mingw compilers (C_COMPILER, CXX_COMPILER), and as C
# and C++ in MSVC mode with clang for MSVC_ARCH (i686 or x86_64). VERSION is the
# package's version, which the header must carry, in its three parts and as
# ZVSUTIL_VERSION_NUMBER. Then checks that the header declares exactly the operations of
# the export list.
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/export-list.cmake)
zvs_client_begin()
string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
# The single number, as the release notes state it: 1.0.0 is 1000000, 1.2.3 is 1002003.
math(EXPR number "${major} * 1000000 + ${minor} * 1000 + ${patch}")
set(common -Wall -Wextra -pedantic -Werror -fsyntax-only -I${prefix}/include
    -DEXPECT_MAJOR=${major} -DEXPECT_MINOR=${minor} -DEXPECT_PATCH=${patch}
    -DEXPECT_NUMBER=${number})
set(source ${CMAKE_CURRENT_LIST_DIR}/header_check.c)
# Compiles header_check.c with the command given; a failure is reported with `failed`
# and the check goes on, a success with `passed`.
function(check_compiles passed failed)
  execute_process(COMMAND ${ARGN} ${source} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${failed}:\n${out}${err}")
  else()
    message(STATUS "${passed}")
  endif()
endfunction()
set(msvc clang --target=${MSVC_ARCH}-pc-windows-msvc
    -isystem ${CMAKE_CURRENT_LIST_DIR}/msvc/sdk)
foreach(mode
    "C89|${C_COMPILER};-x;c;-std=c89"
    "C99|${C_COMPILER};-x;c;-std=c99"
    "C11|${C_COMPILER};-x;c;-std=c11"
    "C++98|${CXX_COMPILER};-x;c++;-std=c++98"
    "C++11|${CXX_COMPILER};-x;c++;-std=c++11"
    "C++17|${CXX_COMPILER};-x;c++;-std=c++17"
    "MSVC C89|${msvc};-x;c;-std=c89"
    "MSVC C11|${msvc};-x;c;-std=c11"
    "MSVC C++98|${msvc};-x;c++;-std=c++98"
    "MSVC C++17|${msvc};-x;c++;-std=c++17")
  string(REPLACE "|" ";" fields "${mode}")
  list(POP_FRONT fields name)
  check_compiles("zvsutil.h compiles cleanly as ${name}" "zvsutil.h does not compile cleanly as ${name}"
                 ${fields} ${common})
endforeach()

# 1.0.0 leaves the minor and the patch places of ZVSUTIL_VERSION_NUMBER at 0, so the
# number is also checked in a copy of the header that says 12.345.678.
file(READ ${prefix}/include/zvsutil.h header)
foreach(part "MAJOR|12" "MINOR|345" "PATCH|678")
  string(REPLACE "|" ";" part "${part}")
  list(GET part 0 name)
  list(GET part 1 value)
  string(REGEX REPLACE "(#define ZVSUTIL_VERSION_${name}) +[0-9]+" "\\1 ${value}" header "${header}")
endforeach()
file(WRITE ${WORK}/other/zvsutil.h "${header}")
check_compiles("ZVSUTIL_VERSION_NUMBER holds for 12.345.678 too"
               "ZVSUTIL_VERSION_NUMBER is wrong for version 12.345.678"
               ${C_COMPILER} -x c -std=c89 -Wall -Wextra -pedantic -Werror -fsyntax-only
               -I${WORK}/other -DEXPECT_MAJOR=12 -DEXPECT_MINOR=345 -DEXPECT_PATCH=678
               -DEXPECT_NUMBER=12345678)

# The header is written by hand, so it is held against the export list: the C compiler
# writes out every function the header declares (-aux-info), as it read them, past
# comments, line breaks and macros, and that set must be the list's names, each once.
file(MAKE_DIRECTORY ${WORK})
step(${C_COMPILER} -x c -std=c99 ${common} -aux-info ${WORK}/declared.txt ${source})
file(STRINGS ${WORK}/declared.txt lines REGEX "zvsutil\\.h:[0-9]+:")
set(declared "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^/\\* .*[/\\]zvsutil\\.h:[0-9]+:[A-Z]+ \\*/ [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*) \\(")
    message(FATAL_ERROR "cannot tell which function this declaration of zvsutil.h names: ${line}")
  endif()
  list(APPEND declared ${CMAKE_MATCH_1})
endforeach()
zvs_read_exports(${ZVS_EXPORT_DEF} listed ordinals)
list(SORT declared)
list(SORT listed)
if(NOT declared STREQUAL listed)
  set(extra ${declared})
  list(REMOVE_ITEM extra ${listed})
  set(missing ${listed})
  if(declared)
    list(REMOVE_ITEM missing ${declared})
  endif()
  message(SEND_ERROR "zvsutil.h must declare each export of ${ZVS_EXPORT_DEF} once:"
          " missing [${missing}], not exported [${extra}], declared: ${declared}")
else()
  list(LENGTH declared count)
  message(STATUS "zvsutil.h declares exactly the ${count} exports")
endif()
