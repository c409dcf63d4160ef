# Run by ctest (see CMakeLists.txt): install, build the C programs (the
# test's and the example of docs/embedding.md) against the installed
# library, shared or static, and settle the demo payroll with them.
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
foreach(f ${LIBDIR}/pkgconfig/finiquito.pc ${LIBDIR}/pkgconfig/finiquito-static.pc ${LIBDIR}/libfiniquito.a
          ${LIBDIR}/libfiniquito.so.${SOVERSION} ${LIBDIR}/cmake/finiquito/finiquitoConfig.cmake
          ${LIBDIR}/cmake/finiquito/finiquitoStaticTargets.cmake include/finiquito/export.h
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

# The C program of docs/embedding.md, as the reader copies it.
file(READ ${DOCS} docs)
string(FIND "${docs}" "```c\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "docs/embedding.md has no C example")
endif()
math(EXPR at "${at} + 5")
string(SUBSTRING "${docs}" ${at} -1 example)
string(FIND "${example}" "```" end)
string(SUBSTRING "${example}" 0 ${end} example)
file(WRITE ${WORK_DIR}/example.c "${example}")

# The programs built against the installed files: through pkg-config or the
# CMake package, on the shared library or the static one.
set(static OFF)
if(MODE MATCHES "-static$")
  set(static ON)
endif()
if(MODE MATCHES "^pkgconfig")
  find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  set(package finiquito)
  if(static)
    set(package finiquito-static)
  endif()
  run(${PKG_CONFIG} --cflags --libs ${package})
  string(STRIP "${RUN_OUTPUT}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(sanitize UNIX_COMMAND "${SANITIZE}")
  # The example uses none of the older names.
  run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${sanitize} ${SOURCE_DIR}/settle_demo.c ${flags}
      -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/settle_demo)
  run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror -DFINIQUITO_NO_DEPRECATED ${sanitize} ${WORK_DIR}/example.c
      ${flags} -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/example)
  set(bin ${WORK_DIR})
else()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_BUILD_TYPE=Debug -DEMBED_DEMO=${SOURCE_DIR}/settle_demo.c -DEMBED_EXAMPLE=${WORK_DIR}/example.c
      -DEMBED_STATIC=${static} "-DEMBED_FLAGS=${SANITIZE}")
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
  set(bin ${WORK_DIR}/consumer)
endif()
# A static program holds the library: it needs no libfiniquito.so.
run(${READELF} -d ${bin}/example)
if(static AND RUN_OUTPUT MATCHES "libfiniquito")
  message(FATAL_ERROR "the program linked statically needs libfiniquito.so:\n${RUN_OUTPUT}")
elseif(NOT static AND NOT RUN_OUTPUT MATCHES "libfiniquito\\.so\\.${SOVERSION}")
  message(FATAL_ERROR "the program does not need libfiniquito.so.${SOVERSION}:\n${RUN_OUTPUT}")
endif()
set(program ${bin}/settle_demo)

set(db ${WORK_DIR}/demo.db)
run(${prefix}/${BINDIR}/finiquito demo ${db})
run(${program} ${db})
message(STATUS "${RUN_OUTPUT}")
run(${bin}/example ${db} 1002)
foreach(expected "1002 " " PRE " " deduction " "\n  net " "1 settled, 0 refused")
  string(FIND "${RUN_OUTPUT}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the example of docs/embedding.md does not print '${expected}':\n${RUN_OUTPUT}")
  endif()
endforeach()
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

# Passed: the installation is hundreds of megabytes; a failed run keeps it to look at.
file(REMOVE_RECURSE ${WORK_DIR})
