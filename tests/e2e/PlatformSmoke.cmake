# A real WebKitGTK window under Xvfb, driven through the platform interface.
add_executable(platform_gtk_smoke ${CMAKE_CURRENT_LIST_DIR}/gtk_smoke.cpp)
target_link_libraries(platform_gtk_smoke PRIVATE tavorin_platform_gtk)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME e2e_platform_gtk_smoke COMMAND ${XVFB_RUN} -a $<TARGET_FILE:platform_gtk_smoke>)
  # No session bus: registering fails and the application runs non-unique.
  # (Left unset, GLib would autolaunch a bus over X11, whose portal service
  # costs WebKit's network process 25 s timeouts under Xvfb.)
  set_tests_properties(e2e_platform_gtk_smoke PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 180
    ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavorin-no-bus")
endif()
find_program(XDOTOOL xdotool)
if(XVFB_RUN AND XDOTOOL)
  add_test(NAME e2e_platform_gtk_drop COMMAND ${XVFB_RUN} -a $<TARGET_FILE:platform_gtk_smoke> --drop)
  set_tests_properties(e2e_platform_gtk_drop PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 180
    ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavorin-no-bus")
endif()

find_program(DBUS_RUN_SESSION dbus-run-session)
if(XVFB_RUN AND DBUS_RUN_SESSION)
  # A private session bus that activates no services: with the system's
  # service files, xdg-desktop-portal(-gtk) is started and WebKitGTK waits on
  # its 25 s timeouts under Xvfb.
  set(_bus_conf ${CMAKE_CURRENT_LIST_DIR}/session-bus.conf)
  add_test(NAME e2e_platform_gtk_unique
           COMMAND ${XVFB_RUN} -a ${DBUS_RUN_SESSION} --config-file=${_bus_conf} --
                   $<TARGET_FILE:platform_gtk_smoke> --unique)
  set_tests_properties(e2e_platform_gtk_unique PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 180)
endif()
