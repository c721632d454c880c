# The libcurl the program links, as the target orvel_curl.
#
# The Windows program takes the static libcurl scripts/build-windows built into its prefix. The
# Linux program takes the one scripts/bootstrap builds from Debian's curl source package with HTTP
# and HTTPS alone: Debian's shared libcurl4 would map GnuTLS, Kerberos, LDAP, SSH, RTMP, PSL and
# the compressors into the process, several megabytes of resident memory the program never uses.
# That libcurl is static; the libraries it calls (OpenSSL, nghttp2, libidn2) stay the system's
# shared ones, so their security updates still arrive through apt.
if(WIN32)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  add_library(orvel_curl INTERFACE)
  target_link_libraries(orvel_curl INTERFACE PkgConfig::CURL)
  return()
endif()

# A link to the prefix of the version built last; a rebuild replaces the library behind the same
# path, so the build notices it by its time stamp.
set(ORVEL_CURL_PREFIX "${CMAKE_SOURCE_DIR}/.deps/curl" CACHE PATH "Prefix of the libcurl scripts/bootstrap builds")
if(NOT EXISTS "${ORVEL_CURL_PREFIX}/lib/libcurl.a" OR NOT EXISTS "${ORVEL_CURL_PREFIX}/include/curl/curl.h")
  message(FATAL_ERROR "No libcurl in ${ORVEL_CURL_PREFIX}. Run scripts/bootstrap: it builds the "
                      "program's libcurl from Debian's curl source package into .deps/curl.")
endif()
find_package(OpenSSL 3 REQUIRED)
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
add_library(orvel_curl STATIC IMPORTED)
set_target_properties(orvel_curl PROPERTIES
  IMPORTED_LOCATION "${ORVEL_CURL_PREFIX}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ORVEL_CURL_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;PkgConfig::NGHTTP2;PkgConfig::IDN2;Threads::Threads")
