# The injected page scripts live as .js files and are compiled in as text.
foreach(_script builtins ipc_shim relay bridge_object invoke metadata core zoom_hotkeys)
  tavorin_embed_text(tavorin_bridge ${CMAKE_CURRENT_LIST_DIR}/scripts/${_script}.js
                     tavorin::bridge::scripts::${_script})
endforeach()
