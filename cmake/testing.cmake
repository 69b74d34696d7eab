# velquor_unit_test(<name> SOURCES <files…> LIBS <targets…>)
# A GoogleTest program whose tests CTest runs with the label "unit" (they run
# again under the sanitizers).
function(velquor_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()

# velquor_e2e_test(<name> COMMAND <cmd…>)
# A test that drives real binaries; label "e2e".
function(velquor_e2e_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS e2e)
endfunction()
