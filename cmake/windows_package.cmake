# The Windows programs as users get them: halvergan.exe (GUI subsystem) and its console
# companion halvergan.com, both with icon, manifest and version information and signed,
# and the per-user installer halvergan-setup-VERSION.exe.

enable_language(RC)

set(HV_PUBLISHER "Halvergan" CACHE STRING "Publisher named in the version information and under Apps")
set(HV_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file with the release code-signing certificate and key; empty: a test certificate made in the build")
set(HV_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of HV_SIGN_PKCS12")
set(HV_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server used when signing a release")

find_program(HV_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(HV_ICOTOOL icotool REQUIRED)
find_program(HV_OSSLSIGNCODE osslsigncode REQUIRED)
find_program(HV_OPENSSL openssl REQUIRED)
find_program(HV_MAKENSIS makensis REQUIRED)

set(pkg_src ${PROJECT_SOURCE_DIR}/packaging/windows)
set(pkg_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pkg_out})

# The icon, drawn from the one source of the mark at the sizes Windows asks for; the
# largest is kept as PNG inside the .ico, as Windows expects for 256 pixels.
set(HV_ICON ${pkg_out}/halvergan.ico)
set(icon_sizes 16 20 24 32 40 48 64 256)
set(icon_pngs)
set(icon_commands)
foreach(size IN LISTS icon_sizes)
  set(png ${pkg_out}/icon-${size}.png)
  list(APPEND icon_commands COMMAND ${HV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/packaging/halvergan.svg)
  if(size EQUAL 256)
    list(APPEND icon_pngs --raw=${png})
  else()
    list(APPEND icon_pngs ${png})
  endif()
endforeach()
add_custom_command(OUTPUT ${HV_ICON}
                   ${icon_commands}
                   COMMAND ${HV_ICOTOOL} -c -o ${HV_ICON} ${icon_pngs}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/halvergan.svg
                   COMMENT "Drawing halvergan.ico"
                   VERBATIM)
add_custom_target(halvergan-icon DEPENDS ${HV_ICON})

# Signing: the release certificate when one is given, else a test certificate made once
# per build folder (the tests trust it to verify the signatures).
set(HV_TEST_CERT ${pkg_out}/test-signing-cert.pem)
set(HV_TEST_KEY ${pkg_out}/test-signing-key.pem)
set(HV_SIGN_OPTIONS -n Halvergan -i https://${HV_DASHBOARD_HOST})
if(HV_SIGN_PKCS12)
  list(APPEND HV_SIGN_OPTIONS -pkcs12 ${HV_SIGN_PKCS12})
  if(HV_SIGN_PASSWORD_FILE)
    list(APPEND HV_SIGN_OPTIONS -readpass ${HV_SIGN_PASSWORD_FILE})
  endif()
  if(HV_SIGN_TIMESTAMP_URL)
    list(APPEND HV_SIGN_OPTIONS -ts ${HV_SIGN_TIMESTAMP_URL})
  endif()
  add_custom_target(halvergan-signing-key)
else()
  add_custom_command(OUTPUT ${HV_TEST_CERT} ${HV_TEST_KEY}
                     COMMAND ${HV_OPENSSL} req -x509 -newkey rsa:3072 -sha256 -days 3650 -nodes
                             -subj "/CN=Halvergan test signing" -addext "keyUsage=critical,digitalSignature"
                             -addext "extendedKeyUsage=codeSigning" -keyout ${HV_TEST_KEY} -out ${HV_TEST_CERT}
                     COMMENT "Making the test code-signing certificate"
                     VERBATIM)
  add_custom_target(halvergan-signing-key DEPENDS ${HV_TEST_CERT} ${HV_TEST_KEY})
  list(APPEND HV_SIGN_OPTIONS -certs ${HV_TEST_CERT} -key ${HV_TEST_KEY})
endif()
set(HV_SIGN ${pkg_src}/sign.sh)

# Version numbers as the resource compiler wants them: 1,0,0,0 and 1.0.0.0.
string(REGEX MATCHALL "[0-9]+" version_parts "${HV_VERSION}")
list(APPEND version_parts 0 0 0 0)
list(SUBLIST version_parts 0 4 version_parts)
list(JOIN version_parts "," HV_VERSION_COMMAS)
list(JOIN version_parts "." HV_VERSION_QUAD)

# hv_windows_program(TARGET FILE_NAME DESCRIPTION): resources and signature of one program.
function(hv_windows_program target file_name description)
  set(HV_FILE_NAME ${file_name})
  set(HV_FILE_DESCRIPTION ${description})
  string(REPLACE "." "-" HV_MANIFEST_NAME ${file_name})
  set(HV_MANIFEST ${pkg_out}/${file_name}.manifest)
  configure_file(${pkg_src}/halvergan.manifest.in ${HV_MANIFEST} @ONLY)
  set(rc ${pkg_out}/${file_name}.rc)
  configure_file(${pkg_src}/halvergan.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${HV_ICON};${HV_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} halvergan-icon halvergan-signing-key)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${HV_SIGN} $<TARGET_FILE:${target}> ${HV_SIGN_OPTIONS}
                     COMMENT "Signing ${file_name}"
                     VERBATIM)
endfunction()

add_executable(halvergan-console src/app/main.cpp)
target_link_libraries(halvergan-console PRIVATE hv_app)
set_target_properties(halvergan-console PROPERTIES OUTPUT_NAME halvergan SUFFIX .com)

hv_windows_program(halvergan halvergan.exe "Halvergan")
hv_windows_program(halvergan-console halvergan.com "Halvergan command line")

# The installer, signed like the programs it carries.
set(HV_SETUP ${PROJECT_BINARY_DIR}/halvergan-setup-${HV_VERSION}.exe)
add_custom_command(OUTPUT ${HV_SETUP}
                   COMMAND ${HV_MAKENSIS} -V2 -DVERSION=${HV_VERSION} -DPUBLISHER=${HV_PUBLISHER}
                           -DABOUT_URL=https://${HV_DASHBOARD_HOST} -DPROGRAMS_DIR=${PROJECT_BINARY_DIR}
                           -DICON=${HV_ICON} -DOUTFILE=${HV_SETUP}
                           ${pkg_src}/halvergan.nsi
                   COMMAND ${HV_SIGN} ${HV_SETUP} ${HV_SIGN_OPTIONS}
                   DEPENDS ${pkg_src}/halvergan.nsi ${HV_SIGN} ${HV_ICON} halvergan halvergan-console
                   COMMENT "Building halvergan-setup-${HV_VERSION}.exe"
                   VERBATIM)
add_custom_target(halvergan-setup ALL DEPENDS ${HV_SETUP})
