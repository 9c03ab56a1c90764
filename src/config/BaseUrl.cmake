# Whether a base URL is one the program can parse at start: https, a host's
# root, no user name or password, a port of at most 65535.
# tavorin_base_url_problem(<url> <out-var>): empty when it is, otherwise why not.
function(tavorin_base_url_problem url out)
  set(_label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  set(_host "(${_label}(\\.${_label})*\\.?|\\[[0-9A-Fa-f:.]+\\])")
  set(${out} "" PARENT_SCOPE)
  if(NOT url MATCHES "^https://${_host}(:[0-9]*)?/$")
    set(${out} "must be an absolute https URL of a host root ending in /: a host of letters, digits, hyphens and dots (or an [IPv6] address), an optional port, and no user name or password" PARENT_SCOPE)
    return()
  endif()
  if(url MATCHES ":0*([0-9]+)/$")
    string(LENGTH "${CMAKE_MATCH_1}" _digits)
    if(_digits GREATER 5 OR CMAKE_MATCH_1 GREATER 65535)
      set(${out} "has a port above 65535" PARENT_SCOPE)
    endif()
  endif()
endfunction()
