# The page API package (page-api/): its build and its checks, as ctest tests
# labelled unit. They need `npm ci` in page-api/ (tools/test.sh runs it) and
# are skipped without it; the surface check needs only Python.
set(_page_api ${CMAKE_CURRENT_LIST_DIR})
set(_page_api_run ${_page_api}/scripts/ctest-run.sh)

add_test(NAME page_api_surface COMMAND ${Python3_EXECUTABLE} -m unittest -v test_surface
         WORKING_DIRECTORY ${_page_api}/test)
# The version check, the surface check and tsc, into page-api/dist.
add_test(NAME page_api_build COMMAND ${_page_api_run} npm run --silent build)
add_test(NAME page_api_types COMMAND ${_page_api_run} npm run --silent check:types)
add_test(NAME page_api_outside COMMAND ${_page_api_run} npm run --silent test:outside)
add_test(NAME page_api_inside COMMAND ${_page_api_run} npm run --silent test:inside)
set_tests_properties(page_api_surface page_api_build page_api_types page_api_outside
                     page_api_inside PROPERTIES LABELS unit SKIP_RETURN_CODE 77 TIMEOUT 300)
set_tests_properties(page_api_build PROPERTIES FIXTURES_SETUP page_api RESOURCE_LOCK page_api_dist)
set_tests_properties(page_api_types page_api_outside page_api_inside
                     PROPERTIES FIXTURES_REQUIRED page_api)
