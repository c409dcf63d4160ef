# Run by ctest (see CMakeLists.txt): install, check the installed headers,
# build the C++ program against the installed library, settle the demo
# payroll with it.
cmake_minimum_required(VERSION 3.22)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/headers)
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(warnings -Wall -Wextra -Wpedantic -Wshadow -Werror)

# The installed headers are whole: each includes only installed headers and
# the standard library (no header of a library the application would need
# too), and compiles alone in a program that sees only the installation.
file(GLOB headers RELATIVE ${prefix}/include ${prefix}/include/finiquito/*)
foreach(expected finiquito/finiquito.h finiquito/version.h finiquito/settlement.hpp
                 finiquito/data_library.hpp)
  if(NOT expected IN_LIST headers)
    message(FATAL_ERROR "not installed: ${expected}")
  endif()
endforeach()
foreach(h ${headers})
  file(STRINGS ${prefix}/include/${h} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "^[^\"<]*\"([^\"]*)\"")
      set(included ${CMAKE_MATCH_1})
      if(NOT included MATCHES "^finiquito/")
        message(FATAL_ERROR "the installed header ${h} includes a file of the source tree: ${line}")
      endif()
    elseif(line MATCHES "^[^<]*<([^>]*)>")
      set(included ${CMAKE_MATCH_1})
      if(NOT included MATCHES "^finiquito/" AND NOT included MATCHES "^[a-z_]+$"
         AND NOT included MATCHES "^(stddef|stdint|stdbool)\\.h$")
        message(FATAL_ERROR "the installed header ${h} includes <${included}>, not of the standard library")
      endif()
    else()
      message(FATAL_ERROR "the installed header ${h} has an include that is not a file name: ${line}")
    endif()
    if(included MATCHES "^finiquito/" AND NOT EXISTS ${prefix}/include/${included})
      message(FATAL_ERROR "the installed header ${h} includes ${included}, which is not installed")
    endif()
  endforeach()
  string(MAKE_C_IDENTIFIER ${h} name)
  file(WRITE ${WORK_DIR}/headers/${name}.cpp "#include <${h}>\nint main() { return 0; }\n")
  run(${CXX_COMPILER} -std=c++20 ${warnings} -fsyntax-only -I${prefix}/include
      ${WORK_DIR}/headers/${name}.cpp)
endforeach()

# A C++ application on the shared library, through pkg-config.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs finiquito)
string(STRIP "${RUN_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(sanitize UNIX_COMMAND "${SANITIZE}")
set(program ${WORK_DIR}/settle_demo_cpp)
run(${CXX_COMPILER} -std=c++20 ${warnings} ${sanitize} ${SOURCE_DIR}/settle_demo.cpp ${flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${program})
set(db ${WORK_DIR}/demo.db)
run(${prefix}/${BINDIR}/finiquito demo ${db})
run(${program} ${db})
message(STATUS "${RUN_OUTPUT}")

# Passed: the installation is hundreds of megabytes; a failed run keeps it to look at.
file(REMOVE_RECURSE ${WORK_DIR})
