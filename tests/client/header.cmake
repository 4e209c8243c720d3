# Compiles the installed header with -Wall -Wextra -pedantic -Werror as C89, C99, C11,
# C++98, C++11 and C++17 with the mingw compilers (C_COMPILER, CXX_COMPILER), and as C
# and C++ in MSVC mode with clang for MSVC_ARCH (i686 or x86_64). VERSION is the
# package's version, which the header must carry.
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
zvs_client_begin()
string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
set(common -Wall -Wextra -pedantic -Werror -fsyntax-only -I${prefix}/include
    -DEXPECT_MAJOR=${major} -DEXPECT_MINOR=${minor} -DEXPECT_PATCH=${patch})
set(source ${CMAKE_CURRENT_LIST_DIR}/header_check.c)
set(msvc clang --target=${MSVC_ARCH}-pc-windows-msvc
    -isystem ${CMAKE_CURRENT_LIST_DIR}/../msvc_client/sdk)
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
  execute_process(COMMAND ${fields} ${common} ${source}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "zvsutil.h does not compile cleanly as ${name}:\n${out}${err}")
  else()
    message(STATUS "zvsutil.h compiles cleanly as ${name}")
  endif()
endforeach()
