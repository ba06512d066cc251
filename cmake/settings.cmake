# Build settings: addresses the program shows or talks to, kept out of the code.
set(HV_DEFAULT_SERVER "https://api.halvergan.com" CACHE STRING "Default service base address")
set(HV_DASHBOARD_HOST "halvergan.com" CACHE STRING "Host name of the dashboard site")
set(HV_DOCS_URL "https://halvergan.com/docs" CACHE STRING "Documentation address shown in the usage text")
set(HV_SUPPORT_URL "https://halvergan.com/help" CACHE STRING "Support address shown in the usage text")
set(HV_VERSION "${PROJECT_VERSION}" CACHE STRING "Version text of the program")
option(HV_BUILD_TESTS "Build the tests" ON)
set(HV_TEST_TIMEOUT 45 CACHE STRING "Seconds one test case may take before ctest ends it")
# The tsan preset gives slow cases 1800: the kill tests' jobs move megabytes of text, which
# an unoptimised ThreadSanitizer build does many times slower.
set(HV_SLOW_TEST_TIMEOUT 600 CACHE STRING "Seconds one case of a *_slow_test.cpp may take")
option(HV_BUILD_BENCHMARKS "Build the benchmarks (needs Google Benchmark)" ON)

set(HV_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (ASan+UBSan), thread or fuzzer (clang: libFuzzer with ASan+UBSan)")

if(MSVC)
  message(FATAL_ERROR "Build with GCC or MinGW-w64")
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string concatenations as overlapping copies (a known false alarm).
  add_compile_options(-Wno-restrict)
endif()
if(HV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(HV_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (libFuzzer): use the fuzz preset")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(HV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
