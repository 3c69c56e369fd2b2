# Source layout rules shared by the engine, the desktop program and the
# converter: every folder under <root> is one module; its *.cpp files go into
# the library, its *_test.cpp files into one test program per module, named
# <prefix>_<module>_tests and labelled <label> for ctest -L. A module whose
# tests need a main of their own (one that starts reader children, which
# are the test program started again) has it in a *_main_test.cpp file; the
# others get GoogleTest's.

# orvane_collect_sources(<out-var> <root>): the non-test sources under <root>.
function(orvane_collect_sources out root)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${root}/*.cpp")
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER all EXCLUDE REGEX "_fuzz\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# orvane_module_tests(<prefix> <root> <label> <libraries...>)
# A module whose tests need a ctest fixture (files that a set-up test
# fetches) names it in ORVANE_TEST_FIXTURES_<prefix>_<module> beforehand.
function(orvane_module_tests prefix root label)
  file(GLOB modules LIST_DIRECTORIES true CONFIGURE_DEPENDS "${root}/*")
  set(targets)
  foreach(dir ${modules})
    if(NOT IS_DIRECTORY "${dir}")
      continue()
    endif()
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
    if(NOT tests)
      continue()
    endif()
    get_filename_component(module "${dir}" NAME)
    set(target ${prefix}_${module}_tests)
    add_executable(${target} ${tests})
    set(own_main ${tests})
    list(FILTER own_main INCLUDE REGEX "_main_test\\.cpp$")
    if(own_main)
      target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
    else()
      target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    set(properties LABELS ${label})
    if(DEFINED ORVANE_TEST_FIXTURES_${prefix}_${module})
      list(APPEND properties FIXTURES_REQUIRED ${ORVANE_TEST_FIXTURES_${prefix}_${module}})
    endif()
    gtest_discover_tests(${target}
      PROPERTIES ${properties}
      DISCOVERY_TIMEOUT 60)
    list(APPEND targets ${target})
  endforeach()
  if(targets)
    add_custom_target(${prefix}_tests DEPENDS ${targets})
  endif()
endfunction()
