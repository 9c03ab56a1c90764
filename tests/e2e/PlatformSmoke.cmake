# A real WebKitGTK window under Xvfb, driven through the platform interface.
add_executable(platform_gtk_smoke ${CMAKE_CURRENT_LIST_DIR}/gtk_smoke.cpp)
target_link_libraries(platform_gtk_smoke PRIVATE tavorin_platform_gtk)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME e2e_platform_gtk_smoke COMMAND ${XVFB_RUN} -a $<TARGET_FILE:platform_gtk_smoke>)
  set_tests_properties(e2e_platform_gtk_smoke PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 180)
endif()
find_program(DBUS_RUN_SESSION dbus-run-session)
if(XVFB_RUN AND DBUS_RUN_SESSION)
  add_test(NAME e2e_platform_gtk_unique
           COMMAND ${XVFB_RUN} -a ${DBUS_RUN_SESSION} -- $<TARGET_FILE:platform_gtk_smoke> --unique)
  set_tests_properties(e2e_platform_gtk_unique PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 180)
endif()
