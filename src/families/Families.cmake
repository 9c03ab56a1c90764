# The families' page scripts live as .js files and are compiled in as text.
foreach(_script path event event_dispatcher window webview)
  tavorin_embed_text(tavorin_families ${CMAKE_CURRENT_LIST_DIR}/${_script}.js
                     tavorin::families::scripts::${_script})
endforeach()
