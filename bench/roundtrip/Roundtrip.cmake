# The bare host of the round-trip benchmark (tools/bench-bridge.sh runs it
# next to tavorin_test_host): the engine's own scheme and message round trip.
if(TARGET tavorin_platform_gtk)
  add_executable(bench_bare_host ${CMAKE_CURRENT_LIST_DIR}/bare_host.cpp)
  target_link_libraries(bench_bare_host PRIVATE tavorin_platform_gtk)
endif()
