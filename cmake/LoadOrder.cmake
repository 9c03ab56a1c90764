# The dynamic loader looks up each symbol a library binds in every loaded
# object in turn, in load order: the program, its own needed libraries, then
# theirs, breadth first. It stops at the first object that defines the symbol.
# Some of WebKitGTK's dependencies bind tens of thousands of their own symbols
# this way, the speech synthesiser's voice data above all. They load 60 to 130
# places down, and on Debian 12 those look-ups took 17 of the 59 ms from exec
# to main.
#
# Naming those libraries first among the product's own needed libraries moves
# them to the head of the order, so each look-up ends there. The list below is
# what bench/startup/load_order.py proposed for the built program. Where two
# libraries define the same symbol, the list keeps them in the order they had,
# so no symbol binds to a different definition. A library that WebKit no
# longer loads is left out, not added.
#
# tavorin_load_first(<target>)
function(tavorin_load_first target)
  set(_first
    libflite_cmu_time_awb.so.1 libjavascriptcoregtk-4.1.so.0 libm.so.6 libc.so.6
    libepoxy.so.0 libglib-2.0.so.0 libstdc++.so.6 libsqlite3.so.0
    libwebkit2gtk-4.1.so.0 libgobject-2.0.so.0 libyuv.so.0 libgio-2.0.so.0
    libflite.so.1 libasound.so.2 libgstreamer-1.0.so.0)
  set(_webkit "")
  foreach(_lib IN LISTS WEBKIT_LINK_LIBRARIES)
    if(_lib MATCHES "/libwebkit2gtk-4\\.1\\.so$")
      set(_webkit ${_lib})
    endif()
  endforeach()
  if(_webkit STREQUAL "")
    message(STATUS "Load order: WebKitGTK's library not found; left as linked")
    return()
  endif()
  execute_process(COMMAND ldd ${_webkit} OUTPUT_VARIABLE _closure
    RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(STATUS "Load order: ldd ${_webkit} failed; left as linked")
    return()
  endif()
  # ldd lists what the library loads, not the library itself.
  string(APPEND _closure "\n\tlibwebkit2gtk-4.1.so.0 => ${_webkit} (0)\n")
  set(_paths)
  foreach(_soname IN LISTS _first)
    string(REGEX REPLACE "([.+])" "\\\\\\1" _pattern ${_soname})
    if(_closure MATCHES "[\t ]${_pattern} => ([^ \t\n]+)")
      list(APPEND _paths ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(LENGTH _paths _count)
  message(STATUS "Load order: ${_count} libraries named first")
  if(_count GREATER 0)
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed"
      ${_paths} "LINKER:--pop-state")
  endif()
endfunction()
