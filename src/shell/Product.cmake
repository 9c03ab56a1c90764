# The product executable, on the GTK/WebKitGTK backend.
add_executable(tavorin ${CMAKE_CURRENT_LIST_DIR}/main/tavorin.cpp)
target_link_libraries(tavorin PRIVATE tavorin_shell tavorin_platform_gtk)
