# End-to-end tests: the real binary in real WebKitGTK under Xvfb, driven by
# scenario pages from demo/server.py (see tests/e2e/README.md). Every
# tests/e2e/test_*.py is one ctest test, e2e_<name>, run serially.
#
# They need the build's own configuration: a base URL on localhost (its port
# is where the test server listens) and the generated certificate with its
# key, which the binary trusts for localhost.
set(_e2e_dir ${CMAKE_CURRENT_LIST_DIR})

# The server's half of the certificate the build trusts: key.pem beside it.
get_filename_component(_e2e_cert_dir "${TAVORIN_CERT_FILE}" DIRECTORY)
set(_e2e_key "${_e2e_cert_dir}/key.pem")

# The server-only checks need no display and no binary.
add_test(NAME e2e_server COMMAND ${Python3_EXECUTABLE} -m unittest -v test_server
         WORKING_DIRECTORY ${_e2e_dir})
set_tests_properties(e2e_server PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 120)

if(NOT TAVORIN_BASE_URL MATCHES "^https://localhost:([0-9]+)/$")
  message(STATUS "E2E: TAVORIN_BASE_URL ${TAVORIN_BASE_URL} is not a localhost URL; "
                 "the end-to-end tests are left out")
  return()
endif()
set(_e2e_port ${CMAKE_MATCH_1})
if(TAVORIN_CERT_FILE STREQUAL "" OR NOT EXISTS "${_e2e_key}")
  message(STATUS "E2E: no certificate key beside '${TAVORIN_CERT_FILE}'; "
                 "the end-to-end tests are left out")
  return()
endif()
if(NOT TARGET tavorin)
  message(STATUS "E2E: no tavorin target yet; the end-to-end tests are left out")
  return()
endif()
foreach(_tool Xvfb openbox xdotool xprop xwininfo import dbus-daemon xdg-open)
  find_program(_e2e_have_${_tool} ${_tool})
  if(NOT _e2e_have_${_tool})
    message(STATUS "E2E: ${_tool} is missing (tools/install-deps.sh installs it); "
                   "the end-to-end tests are left out")
    return()
  endif()
endforeach()

set(_e2e_env
    "TAVORIN_E2E_BINARY=$<TARGET_FILE:tavorin>"
    "TAVORIN_E2E_CERT=${TAVORIN_CERT_FILE}"
    "TAVORIN_E2E_KEY=${_e2e_key}"
    "TAVORIN_E2E_PORT=${_e2e_port}"
    "TAVORIN_E2E_APP_ID=${TAVORIN_APP_ID}"
    "TAVORIN_E2E_VERSION=${PROJECT_VERSION}"
    "TAVORIN_E2E_ARTIFACTS=${PROJECT_BINARY_DIR}/e2e-artifacts")
if(TARGET tavorin_test_host)
  list(APPEND _e2e_env "TAVORIN_E2E_TEST_HOST=$<TARGET_FILE:tavorin_test_host>")
endif()

file(GLOB _e2e_tests CONFIGURE_DEPENDS ${_e2e_dir}/test_*.py)
foreach(_t IN LISTS _e2e_tests)
  get_filename_component(_module ${_t} NAME_WE)
  if(_module STREQUAL "test_server")
    continue()
  endif()
  string(REGEX REPLACE "^test_" "" _name ${_module})
  add_test(NAME e2e_${_name} COMMAND ${Python3_EXECUTABLE} -m unittest -v ${_module}
           WORKING_DIRECTORY ${_e2e_dir})
  set_tests_properties(e2e_${_name} PROPERTIES
    LABELS e2e RUN_SERIAL TRUE TIMEOUT 900
    ENVIRONMENT "${_e2e_env}")
endforeach()
# Without weston the Wayland runs cannot happen: ctest says skipped, not passed.
set_tests_properties(e2e_wayland PROPERTIES SKIP_REGULAR_EXPRESSION "OK \\(skipped=")
# The page API scenario and the demo import the built package, which the
# server serves; without it they say skipped.
set_tests_properties(e2e_page_api e2e_demo PROPERTIES FIXTURES_REQUIRED page_api
                     SKIP_REGULAR_EXPRESSION "OK \\(skipped=")
