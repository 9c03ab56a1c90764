# A real WebKitGTK window under Xvfb, driven through the platform interface.
add_executable(platform_gtk_smoke ${CMAKE_CURRENT_LIST_DIR}/gtk_smoke.cpp)
target_link_libraries(platform_gtk_smoke PRIVATE tavorin_platform_gtk)

find_program(XVFB_RUN xvfb-run)
find_program(DBUS_RUN_SESSION dbus-run-session)
find_program(XDOTOOL xdotool)
if(XVFB_RUN AND DBUS_RUN_SESSION)
  # Each run gets the private session bus of the end-to-end tests. Without a
  # bus GLib would autolaunch one over X11 with the system's services, and
  # the sandboxed web process cannot start on a bus address that names no
  # socket.
  set(_in_session ${XVFB_RUN} -a ${DBUS_RUN_SESSION}
                  --config-file=${CMAKE_CURRENT_LIST_DIR}/session-bus.conf --)
  add_test(NAME e2e_platform_gtk_smoke COMMAND ${_in_session} $<TARGET_FILE:platform_gtk_smoke>)
  add_test(NAME e2e_platform_gtk_unique
           COMMAND ${_in_session} $<TARGET_FILE:platform_gtk_smoke> --unique)
  set(_smoke_tests e2e_platform_gtk_smoke e2e_platform_gtk_unique)
  if(XDOTOOL)
    add_test(NAME e2e_platform_gtk_drop
             COMMAND ${_in_session} $<TARGET_FILE:platform_gtk_smoke> --drop)
    list(APPEND _smoke_tests e2e_platform_gtk_drop)
  endif()
  set_tests_properties(${_smoke_tests} PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 180)
endif()
