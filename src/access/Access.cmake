# The built-in access table: tools/gen_access_table.py resolves the catalogues
# and grants under permissions/ into C++ at build time, with the base URL of
# the hosted application put into the remote patterns.
set(_access_gen ${PROJECT_SOURCE_DIR}/tools/gen_access_table.py)
set(_access_out ${PROJECT_BINARY_DIR}/generated/access/generated_table.cpp)
file(GLOB _access_permissions CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/permissions/catalogues/*.json
  ${PROJECT_SOURCE_DIR}/permissions/grants/*.json)
add_custom_command(OUTPUT ${_access_out}
  COMMAND ${Python3_EXECUTABLE} ${_access_gen}
    --permissions ${PROJECT_SOURCE_DIR}/permissions
    --base-url ${TAVORIN_BASE_URL}
    --output ${_access_out}
  DEPENDS ${_access_permissions} ${_access_gen}
  COMMENT "Resolving permissions/ into the access table"
  VERBATIM)
target_sources(tavorin_access PRIVATE ${_access_out})

# The generator must refuse faulty permission sets with a message that names
# the file and the reference.
if(NOT TAVORIN_FUZZ)
  foreach(_case
      "dangling:permissions-dangling/grants/1-grant.json: permission reference `core:window:allow-titel` names no entry or group"
      "cycle:permissions-cycle/catalogues/loop.json: permission reference `loop:a` closes a cycle of groups"
      "pattern:permissions-pattern/grants/1-grant.json: URL pattern `https://example.test/(*` does not compile"
      "local:permissions-local/grants/1-grant.json: `local` must be true or false"
      "scopetype:permissions-scopetype/catalogues/core-window.json: `commands` of `allow-titles` must be an object")
    string(FIND "${_case}" ":" _colon)
    string(SUBSTRING "${_case}" 0 ${_colon} _name)
    math(EXPR _colon "${_colon} + 1")
    string(SUBSTRING "${_case}" ${_colon} -1 _expect)
    add_test(NAME access_generator_refuses_${_name}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/unit/access/gen_expect_failure.py
        ${_access_gen} ${PROJECT_SOURCE_DIR}/tests/fixtures/permissions-${_name} "${_expect}")
    set_tests_properties(access_generator_refuses_${_name} PROPERTIES LABELS unit)
  endforeach()
endif()
