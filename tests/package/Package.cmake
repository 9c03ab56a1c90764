# The Debian package, built by tools/package.sh into package-build/ with this
# build's base URL, certificate and demo port, unpacked and checked, and its
# binary run under Xvfb (label `package`; tools/test.sh runs it).
set(_package_env
    "TAVORIN_PACKAGE_BUILD=${PROJECT_BINARY_DIR}/package-build"
    "TAVORIN_PACKAGE_VERSION=${PROJECT_VERSION}"
    "TAVORIN_E2E_APP_ID=${TAVORIN_APP_ID}"
    "TAVORIN_PACKAGE_DEMO_PORT=${TAVORIN_DEMO_PORT}"
    "TAVORIN_PACKAGE_BASE_URL=${TAVORIN_BASE_URL}"
    "TAVORIN_PACKAGE_TRUSTED_CERT=${TAVORIN_TRUSTED_CERT}"
    "TAVORIN_E2E_ARTIFACTS=${PROJECT_BINARY_DIR}/e2e-artifacts")
if(TARGET tavorin AND NOT TAVORIN_CERT_FILE STREQUAL "")
  # The plain build, for comparison: it records no bundle type.
  get_filename_component(_package_cert_dir "${TAVORIN_CERT_FILE}" DIRECTORY)
  list(APPEND _package_env "TAVORIN_E2E_BINARY=$<TARGET_FILE:tavorin>"
       "TAVORIN_E2E_CERT=${TAVORIN_CERT_FILE}" "TAVORIN_E2E_KEY=${_package_cert_dir}/key.pem")
endif()
add_test(NAME package_deb COMMAND ${Python3_EXECUTABLE} -m unittest -v test_package
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(package_deb PROPERTIES LABELS package RUN_SERIAL TRUE TIMEOUT 1800
                     ENVIRONMENT "${_package_env}")
