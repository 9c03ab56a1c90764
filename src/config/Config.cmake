# Bakes the build-time settings into the configuration record.
include(${CMAKE_CURRENT_LIST_DIR}/BaseUrl.cmake)
tavorin_base_url_problem("${TAVORIN_BASE_URL}" _base_url_problem)
if(_base_url_problem)
  message(FATAL_ERROR "TAVORIN_BASE_URL ${_base_url_problem}, got '${TAVORIN_BASE_URL}'")
endif()

# The demo and end-to-end server's certificate: made here, never committed,
# and trusted for the base URL's host only.
set(_cert "${TAVORIN_TRUSTED_CERT}")
if(_cert STREQUAL "" AND TAVORIN_BASE_URL STREQUAL "https://localhost:${TAVORIN_DEMO_PORT}/")
  set(_certdir ${PROJECT_BINARY_DIR}/certs)
  if(NOT EXISTS ${_certdir}/cert.pem)
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/make_cert.sh ${_certdir}
                    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "could not make the demo certificate with openssl")
    endif()
  endif()
  set(_cert ${_certdir}/cert.pem)
endif()
set(TAVORIN_CERT_PEM "")
if(NOT _cert STREQUAL "")
  file(READ ${_cert} TAVORIN_CERT_PEM)
endif()
set(TAVORIN_CERT_FILE "${_cert}" CACHE INTERNAL "the certificate baked into the build")

if(TAVORIN_BUNDLE_TYPE STREQUAL "")
  set(TAVORIN_BUNDLE_TYPE_EXPR "std::nullopt")
elseif(TAVORIN_BUNDLE_TYPE MATCHES "^(deb|rpm|appimage|msi|nsis)$")
  set(TAVORIN_BUNDLE_TYPE_EXPR "std::string(\"${TAVORIN_BUNDLE_TYPE}\")")
else()
  message(FATAL_ERROR "TAVORIN_BUNDLE_TYPE must be empty or one of deb, rpm, appimage, msi, nsis")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.cpp.in
               ${PROJECT_BINARY_DIR}/generated/config/build_settings.cpp @ONLY)
target_sources(tavorin_config PRIVATE ${PROJECT_BINARY_DIR}/generated/config/build_settings.cpp)
tavorin_embed_text(tavorin_config ${PROJECT_SOURCE_DIR}/icons/32x32.rgba tavorin::config::default_icon_rgba)
