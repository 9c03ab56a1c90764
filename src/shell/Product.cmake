# The product executable, on the GTK/WebKitGTK backend.
add_executable(tavorin ${CMAKE_CURRENT_LIST_DIR}/main/tavorin.cpp)
target_link_libraries(tavorin PRIVATE tavorin_shell tavorin_platform_gtk)
# A sanitizer's runtime must load first, so its builds keep the plain order.
if(TAVORIN_LOAD_ORDER AND TAVORIN_SANITIZE STREQUAL "" AND NOT TAVORIN_FUZZ)
  tavorin_load_first(tavorin)
endif()
