# What every target of the project shares: the warnings, one way to add a
# folder's unit tests and its script tests, one way to build and install a
# command.

include(GNUInstallDirs)

# Warnings as guard rails. -Wfloat-conversion catches a store that forgets
# its rounding to float (or rounds where it should not); a function without
# a declaration is a function no header promised.
set(TAVRO_WARNINGS -Wall -Wextra -Wshadow -Wfloat-conversion -Wmissing-declarations)

# CI builds with TAVRO_WERROR on (test.sh), so that a warning fails the
# build there instead of scrolling by.
option(TAVRO_WERROR "Treat warnings as errors" OFF)
if(TAVRO_WERROR)
  list(APPEND TAVRO_WARNINGS -Werror)
endif()

# The program's own code (driver/, physics/, display/) is held to more:
# every conversion that may change a value, integer ones included, is
# written out where it happens.
set(TAVRO_PROGRAM_WARNINGS -Wconversion)

# Tests are named KIND.NAME and labelled KIND (tests/README.md): unit,
# validation, e2e, cli, fuzz, package, bench.
#
# tavro_script_test(KIND.NAME SCRIPT [DISPLAY] [TIMEOUT s] [ARGS arg...]):
# one shell-script test, run with bash. DISPLAY: it starts windows, so it
# runs alone among the display tests. Exit status 77 means skipped. The
# script finds the source and build trees in TAVRO_SOURCE and TAVRO_BUILD.
function(tavro_script_test name script)
  cmake_parse_arguments(arg "DISPLAY" "TIMEOUT" "ARGS" ${ARGN})
  string(REGEX MATCH "^[a-z0-9]+" kind ${name})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND bash ${script} ${arg_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS ${kind} TIMEOUT ${arg_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "TAVRO_SOURCE=${PROJECT_SOURCE_DIR};TAVRO_BUILD=${PROJECT_BINARY_DIR}")
  if(arg_DISPLAY)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
  endif()
endfunction()

# tavro_unit_test(NAME SOURCES src... LIBS lib... [LABEL label]): one
# GoogleTest program, its cases discovered as ctest tests unit.Suite.Case
# labelled "unit" (or LABEL.Suite.Case labelled LABEL: "validation" for the
# accuracy studies of tests/validation/, which the sanitizer build's
# `ctest -L unit` leaves out).
function(tavro_unit_test name)
  cmake_parse_arguments(arg "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT arg_LABEL)
    set(arg_LABEL unit)
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX ${arg_LABEL}. DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${arg_LABEL} TIMEOUT 300)
endfunction()

# tavro_unit_tests(NAME LIBS lib... [LABEL label] [DEFINITIONS def...]): the
# unit tests of the calling folder, every test_*.cpp in it, as one GoogleTest
# program NAME (one link per folder, not per file). A new test_*.cpp is
# picked up when the build next runs. TAVRO_SOURCE_DIR names the source tree
# (for the examples and docs the tests read).
function(tavro_unit_tests name)
  cmake_parse_arguments(arg "" "LABEL" "LIBS;DEFINITIONS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(arg_LABEL)
    tavro_unit_test(${name} SOURCES ${sources} LIBS ${arg_LIBS} LABEL ${arg_LABEL})
  else()
    tavro_unit_test(${name} SOURCES ${sources} LIBS ${arg_LIBS})
  endif()
  target_compile_definitions(${name} PRIVATE TAVRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${arg_DEFINITIONS})
endfunction()

# tavro_script_tests(PREFIX [FROM dir] [DISPLAY] [TIMEOUT s] [ARGS arg...]):
# every test_NAME.sh of the calling folder (or of its subfolder dir) as the
# script test PREFIX.NAME, each with the same arguments.
function(tavro_script_tests prefix)
  cmake_parse_arguments(arg "DISPLAY" "FROM;TIMEOUT" "ARGS" ${ARGN})
  set(options ARGS ${arg_ARGS})
  if(arg_DISPLAY)
    list(APPEND options DISPLAY)
  endif()
  if(arg_TIMEOUT)
    list(APPEND options TIMEOUT ${arg_TIMEOUT})
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(arg_FROM)
    string(APPEND dir /${arg_FROM})
  endif()
  file(GLOB scripts CONFIGURE_DEPENDS ${dir}/test_*.sh)
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    string(REGEX REPLACE "^test_" "" name ${name})
    tavro_script_test(${prefix}.${name} ${script} ${options})
  endforeach()
endfunction()

# tavro_command(TARGET "one-line description" [SUBCOMMANDS sub...]):
# install a companion command and its manual page, made by help2man from
# its --help and --version, each subcommand's --help (tools/man-commands.sh:
# a COMMANDS section with every option) and docs/man/TARGET.h2m (exit
# status, examples, files, see also).
find_program(TAVRO_HELP2MAN help2man)
function(tavro_command target description)
  cmake_parse_arguments(arg "" "" "SUBCOMMANDS" ${ARGN})
  # The version every command prints: the project's.
  target_compile_definitions(${target} PRIVATE TAVRO_VERSION="${PROJECT_VERSION}")
  # The C++ runtime linked in: a command that neither draws nor plots then
  # loads only the C library and its maths, and starts in about half the
  # time (docs/performance.md). The plotting module, loaded on --plot, has
  # the shared runtime of its own; nothing thrown crosses between the two.
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT TAVRO_HELP2MAN)
    message(WARNING "help2man not found: no manual page for ${target} (tools/deps.sh installs it)")
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  set(include_args)
  set(include_deps)
  if(arg_SUBCOMMANDS)
    set(commands ${CMAKE_CURRENT_BINARY_DIR}/${target}-commands.h2m)
    add_custom_command(OUTPUT ${commands}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tools/man-commands.sh $<TARGET_FILE:${target}> ${arg_SUBCOMMANDS} > ${commands}
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/tools/man-commands.sh
      COMMENT "Subcommands of ${target} for its manual page")
    list(APPEND include_args --include=${commands})
    list(APPEND include_deps ${commands})
  endif()
  set(extra ${PROJECT_SOURCE_DIR}/docs/man/${target}.h2m)
  if(EXISTS ${extra})
    list(APPEND include_args --include=${extra})
    list(APPEND include_deps ${extra})
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${TAVRO_HELP2MAN} --no-info --no-discard-stderr --name=${description} ${include_args}
            --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target} ${include_deps}
    COMMENT "Manual page of ${target}")
  add_custom_target(${target}-man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
