# suite_program(<name> <source> [LIBS <libraries>...] [DEFINES <definitions>...])
#
# Declares one executable of the suite. A program with several builds is declared once per
# build, from the same source, each line giving the build's name and its compile-time settings.
# Every program links the core library; SUITE_PROGRAM_NAME holds the name it is built under.
function(suite_program name source)
  cmake_parse_arguments(PROG "" "" "LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${PROG_LIBS} suite_core)
  target_compile_definitions(${name} PRIVATE SUITE_PROGRAM_NAME="${name}" ${PROG_DEFINES})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  set_property(GLOBAL APPEND PROPERTY SUITE_PROGRAMS ${name})
endfunction()

# suite_unit_test(<name> <sources>... [LIBS <libraries>...])
# A GoogleTest executable registered with CTest.
function(suite_unit_test name)
  cmake_parse_arguments(UT "" "" "LIBS" ${ARGN})
  add_executable(${name} ${UT_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${UT_LIBS} suite_core GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

# suite_program_test(<name> <script>)
# A Python test script that runs the built programs; it finds them through SUITE_BIN.
# SUITE_SANITIZED is set in sanitized builds, whose programs cannot run under a memory limit.
function(suite_program_test name script)
  add_test(NAME ${name} COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  set(environment "SUITE_BIN=${CMAKE_BINARY_DIR}/bin;PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support;PYTHONDONTWRITEBYTECODE=1")
  if(SUITE_SANITIZE)
    list(APPEND environment "SUITE_SANITIZED=1")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 900)
endfunction()
