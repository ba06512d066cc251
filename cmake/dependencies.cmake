# Every dependency comes from Debian: installed -dev packages on Linux (with libcurl and
# cpp-httplib built from Debian's sources by scripts/linux-deps.sh where it has run), and
# for the Windows build the static libraries that scripts/windows-deps.sh makes from
# Debian's sources (found through the toolchain file's root path).
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

if(WIN32)
  find_package(CURL REQUIRED)
  find_package(re2 CONFIG REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  add_library(hv_httplib INTERFACE)
  target_include_directories(hv_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
  target_link_libraries(hv_httplib INTERFACE ws2_32 crypt32)
  target_compile_definitions(CURL::libcurl INTERFACE CURL_STATICLIB)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  # With scripts/linux-deps.sh's build (a lean static libcurl and cpp-httplib's single
  # header), every library but the C library is linked statically, as on Windows: a
  # command starts without loading and relocating a dozen shared libraries, and the
  # program maps only code it uses. Without it, Debian's shared libraries. Sanitizer
  # builds keep the shared ones, whose allocation calls the sanitizers intercept.
  set(HV_DEPS_PREFIX "/opt/halvergan-linuxdeps/prefix" CACHE PATH "Where scripts/linux-deps.sh installed its build")
  if(HV_SANITIZE STREQUAL "" AND EXISTS "${HV_DEPS_PREFIX}/lib/cmake/CURL/CURLConfig.cmake"
     AND EXISTS "${HV_DEPS_PREFIX}/include/httplib.h")
    set(HV_STATIC_LINUX ON)
  else()
    set(HV_STATIC_LINUX OFF)
  endif()
  if(HV_STATIC_LINUX)
    message(STATUS "Linking statically with the build in ${HV_DEPS_PREFIX}")
    # The archives, also where an earlier configuration found the shared libraries.
    set(OPENSSL_USE_STATIC_LIBS TRUE)
    if(NOT OPENSSL_CRYPTO_LIBRARY MATCHES "\\.a$")
      unset(OPENSSL_SSL_LIBRARY CACHE)
      unset(OPENSSL_CRYPTO_LIBRARY CACHE)
    endif()
    find_package(CURL CONFIG REQUIRED PATHS "${HV_DEPS_PREFIX}" NO_DEFAULT_PATH)
    find_library(HV_RE2_ARCHIVE libre2.a REQUIRED)
    find_library(HV_SODIUM_ARCHIVE libsodium.a REQUIRED)
    add_library(re2::re2 STATIC IMPORTED)
    set_target_properties(re2::re2 PROPERTIES IMPORTED_LOCATION "${HV_RE2_ARCHIVE}"
      INTERFACE_INCLUDE_DIRECTORIES "${RE2_INCLUDE_DIRS}" INTERFACE_COMPILE_OPTIONS "${RE2_CFLAGS_OTHER}"
      INTERFACE_LINK_LIBRARIES Threads::Threads)
    add_library(hv_sodium STATIC IMPORTED)
    set_target_properties(hv_sodium PROPERTIES IMPORTED_LOCATION "${HV_SODIUM_ARCHIVE}"
      INTERFACE_INCLUDE_DIRECTORIES "${SODIUM_INCLUDE_DIRS}")
  else()
    find_package(CURL REQUIRED)
    add_library(re2::re2 ALIAS PkgConfig::RE2)
    add_library(hv_sodium ALIAS PkgConfig::SODIUM)
  endif()
  # cpp-httplib's single header wherever it is there, sanitizer builds included: compiled
  # into the program, its code is instrumented like ours. ThreadSanitizer cannot see the
  # synchronisation inside Debian's uninstrumented shared library and reports races there
  # that are none.
  add_library(hv_httplib INTERFACE)
  if(EXISTS "${HV_DEPS_PREFIX}/include/httplib.h")
    target_include_directories(hv_httplib SYSTEM INTERFACE "${HV_DEPS_PREFIX}/include")
    target_link_libraries(hv_httplib INTERFACE Threads::Threads)
  else()
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    target_link_libraries(hv_httplib INTERFACE PkgConfig::HTTPLIB)
  endif()
endif()

if(HV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(HV_BUILD_BENCHMARKS AND NOT WIN32)
  find_package(benchmark QUIET)
endif()
