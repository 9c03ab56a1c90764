# The test-only host executable; the product links none of this.
file(GLOB _host_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/host/*.cpp)
add_executable(tavorin_test_host ${_host_srcs})
target_link_libraries(tavorin_test_host PRIVATE tavorin_shell tavorin_platform_gtk
                                                tavorin_platform_headless)
target_include_directories(tavorin_test_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/host)
