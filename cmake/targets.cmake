include(GoogleTest)

# hv_library(NAME DEPS...): a subsystem library from every .cpp in the calling folder.
function(hv_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# hv_test(NAME DEPS...): one test program from every *_test.cpp in the calling folder.
# Tests that need minutes by design (*_slow_test.cpp) make a second program, NAME_slow,
# with a longer limit, so that the others keep a short one.
function(hv_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(slow ${sources})
  list(FILTER sources EXCLUDE REGEX "_slow_test\\.cpp$")
  list(FILTER slow INCLUDE REGEX "_slow_test\\.cpp$")
  hv_test_program(${name} "${sources}" ${HV_TEST_TIMEOUT} ${ARGN})
  if(slow)
    hv_test_program(${name}_slow "${slow}" ${HV_SLOW_TEST_TIMEOUT} ${ARGN})
  endif()
endfunction()

function(hv_test_program name sources timeout)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE hv_testsupport ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  # Every test case is a ctest test of its own, so a hang names its case and costs one
  # case's limit. Cases are listed when ctest runs (through the emulator when cross-built),
  # not at build time, so a build never needs Wine.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${timeout})
endfunction()

# hv_benchmark(NAME DEPS...): one benchmark program from every *_bench.cpp in the calling folder.
function(hv_benchmark name)
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE hv_testsupport ${ARGN} benchmark::benchmark_main)
endfunction()
