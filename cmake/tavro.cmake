# What every target of the project shares: the warnings, one way to add a
# unit-test program and one a script test, one way to install a command.

include(GNUInstallDirs)

# Warnings as guard rails. -Wfloat-conversion catches a store that forgets
# its rounding to float (or rounds where it should not); a function without
# a declaration is a function no header promised.
set(TAVRO_WARNINGS -Wall -Wextra -Wshadow -Wfloat-conversion -Wmissing-declarations)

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

# tavro_command(TARGET "one-line description" [SUBCOMMANDS sub...]):
# install a companion command and its manual page, made by help2man from
# its --help and --version, each subcommand's --help (tools/man-commands.sh:
# a COMMANDS section with every option) and docs/man/TARGET.h2m (exit
# status, examples, files, see also).
find_program(TAVRO_HELP2MAN help2man)
function(tavro_command target description)
  cmake_parse_arguments(arg "" "" "SUBCOMMANDS" ${ARGN})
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
