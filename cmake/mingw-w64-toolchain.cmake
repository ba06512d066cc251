# Cross-compile Halvergan for 64-bit Windows with MinGW-w64 (posix thread model).
#
# Use:  cmake -G Ninja -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-toolchain.cmake
# The dependencies must have been built first by scripts/windows-deps.sh (as root).
#
# Variables (environment variable, or -D cache variable of the same name):
#   HALVERGAN_WINDEPS      folder built by scripts/windows-deps.sh
#                          (default /opt/halvergan-windeps). Its prefix/ holds the
#                          static re2, libcurl (Schannel), GoogleTest/GoogleMock and
#                          httplib.h; it is the only CMAKE_FIND_ROOT_PATH besides
#                          the MinGW-w64 sysroot, so nothing from the host's
#                          /usr/include or /usr/lib can leak into the Windows build.
#   HALVERGAN_WINEPREFIX   Wine prefix used to run test executables
#                          (default ${HALVERGAN_WINDEPS}/wineprefix); read by
#                          scripts/wine-run.sh and scripts/wine-session.sh.
#
# Set by this file for the project to use:
#   HALVERGAN_WINDEPS_PREFIX     ${HALVERGAN_WINDEPS}/prefix
#   HALVERGAN_WIN_JSON_INCLUDE   include folder holding nlohmann/json.hpp
#   HALVERGAN_WIN_HTTPLIB_INCLUDE include folder holding httplib.h (single header)
#   HALVERGAN_WIN_HTTPLIB_LIBS   Win32 libraries httplib.h needs (ws2_32)
#   CMAKE_CROSSCOMPILING_EMULATOR scripts/wine-run.sh, so add_test()/ctest run
#                                the .exe under Wine. Start a persistent
#                                wineserver first: scripts/wine-session.sh start
#
# Finding the dependencies (all static):
#   find_package(re2 CONFIG REQUIRED)           -> re2::re2
#   find_package(CURL CONFIG REQUIRED)          -> CURL::libcurl (carries CURL_STATICLIB
#                                                  and its Win32 libs)
#   find_package(GTest CONFIG REQUIRED)         -> GTest::gtest GTest::gtest_main
#                                                  GTest::gmock GTest::gmock_main
#   find_package(nlohmann_json 3 CONFIG REQUIRED) -> nlohmann_json::nlohmann_json
#                  (or plain: target_include_directories(... ${HALVERGAN_WIN_JSON_INCLUDE}))
#   cpp-httplib:   target_include_directories(... ${HALVERGAN_WIN_HTTPLIB_INCLUDE})
#                  + target_link_libraries(... ${HALVERGAN_WIN_HTTPLIB_LIBS})
#   CURL::libcurl already links winmm ws2_32 advapi32 crypt32 bcrypt; secur32
#   (SSPI/Schannel) is loaded by libcurl at run time, no link needed.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT DEFINED HALVERGAN_WINDEPS)
  if(DEFINED ENV{HALVERGAN_WINDEPS} AND NOT "$ENV{HALVERGAN_WINDEPS}" STREQUAL "")
    set(HALVERGAN_WINDEPS "$ENV{HALVERGAN_WINDEPS}")
  else()
    set(HALVERGAN_WINDEPS "/opt/halvergan-windeps")
  endif()
endif()
if(NOT DEFINED HALVERGAN_WINEPREFIX)
  if(DEFINED ENV{HALVERGAN_WINEPREFIX} AND NOT "$ENV{HALVERGAN_WINEPREFIX}" STREQUAL "")
    set(HALVERGAN_WINEPREFIX "$ENV{HALVERGAN_WINEPREFIX}")
  else()
    set(HALVERGAN_WINEPREFIX "${HALVERGAN_WINDEPS}/wineprefix")
  endif()
endif()
# try_compile() projects re-read this file; hand them the same values.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVERGAN_WINDEPS HALVERGAN_WINEPREFIX)

set(HALVERGAN_WINDEPS_PREFIX "${HALVERGAN_WINDEPS}/prefix")
set(HALVERGAN_WIN_JSON_INCLUDE "${HALVERGAN_WINDEPS_PREFIX}/nlohmann_json/include")
set(HALVERGAN_WIN_HTTPLIB_INCLUDE "${HALVERGAN_WINDEPS_PREFIX}/include")
set(HALVERGAN_WIN_HTTPLIB_LIBS ws2_32)

set(_halvergan_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${_halvergan_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_halvergan_triple}-g++-posix)
set(CMAKE_RC_COMPILER  ${_halvergan_triple}-windres)
set(CMAKE_AR           ${_halvergan_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${_halvergan_triple}-ranlib CACHE FILEPATH "")

# Dependencies come from the deps prefix (and the MinGW-w64 sysroot for Win32
# import libraries); programs are still taken from the host.
set(CMAKE_FIND_ROOT_PATH "${HALVERGAN_WINDEPS_PREFIX}" "/usr/${_halvergan_triple}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static executables: no libstdc++/libgcc/libwinpthread DLLs next to the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(BUILD_SHARED_LIBS OFF CACHE BOOL "Windows build links everything statically")

get_filename_component(_halvergan_repo "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# The Wine prefix is fixed at configure time so ctest, gtest_discover_tests and
# scripts/wine-session.sh (run with the same HALVERGAN_WINEPREFIX) agree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${_halvergan_repo}/scripts/wine-run.sh;--wineprefix=${HALVERGAN_WINEPREFIX}")
