# Run by ctest (see CMakeLists.txt): install, build the C program against the
# installed library, settle the demo payroll with it.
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
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f ${LIBDIR}/pkgconfig/finiquito.pc ${LIBDIR}/cmake/finiquito/finiquitoConfig.cmake
          include/finiquito/finiquito.h include/finiquito/version.h ${BINDIR}/finiquito
          ${LOCALEDIR}/es/LC_MESSAGES/finiquito.mo
          ${MANDIR}/man1/finiquito.1 ${DATADIR}/bash-completion/completions/finiquito)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# One version number everywhere: the program, the header, the package files, the man page.
run(${prefix}/${BINDIR}/finiquito --version)
if(NOT RUN_OUTPUT STREQUAL "finiquito ${VERSION}\n")
  message(FATAL_ERROR "finiquito --version says '${RUN_OUTPUT}', the project is ${VERSION}")
endif()
file(READ ${prefix}/include/finiquito/version.h header)
file(READ ${prefix}/${LIBDIR}/pkgconfig/finiquito.pc pc)
file(READ ${prefix}/${LIBDIR}/cmake/finiquito/finiquitoConfigVersion.cmake package)
file(READ ${prefix}/${MANDIR}/man1/finiquito.1 man)
foreach(pair "header;#define FINIQUITO_VERSION \"${VERSION}\"" "pc;Version: ${VERSION}"
             "package;set(PACKAGE_VERSION \"${VERSION}\")" "man;finiquito ${VERSION}")
  list(GET pair 0 name)
  list(GET pair 1 expected)
  string(FIND "${${name}}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed ${name} file does not say ${expected}")
  endif()
endforeach()

set(program ${WORK_DIR}/settle_demo)
if(MODE STREQUAL "pkgconfig")
  find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs finiquito)
  string(STRIP "${RUN_OUTPUT}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(sanitize UNIX_COMMAND "${SANITIZE}")
  run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${sanitize} ${SOURCE_DIR}/settle_demo.c ${flags}
      -Wl,-rpath,${prefix}/${LIBDIR} -o ${program})
else()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Debug
      -DEMBED_SOURCE=${SOURCE_DIR}/settle_demo.c "-DEMBED_FLAGS=${SANITIZE}")
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
  set(program ${WORK_DIR}/consumer/settle_demo)
endif()

set(db ${WORK_DIR}/demo.db)
run(${prefix}/${BINDIR}/finiquito demo ${db})
run(${program} ${db})
message(STATUS "${RUN_OUTPUT}")

# The installed program finds its installed Spanish catalogue from the
# installed library's folder, wherever the installation was put.
if(MODE STREQUAL "pkgconfig")
  file(REMOVE ${db})
  set(ENV{LC_ALL} "")
  set(ENV{LC_MESSAGES} "")
  set(ENV{LANG} "es_CO.UTF-8")
  execute_process(COMMAND ${prefix}/${BINDIR}/finiquito demo ${db} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err MATCHES "se creó la nómina de demostración en")
    message(FATAL_ERROR "the installed program does not speak Spanish (${rc}): ${err}")
  endif()
endif()
