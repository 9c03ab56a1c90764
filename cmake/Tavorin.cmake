# One static library per layer: every .cpp of its folders (not of sub-folders
# that are layers of their own) goes in, so adding a file needs no edit here.
# tavorin_layer(<target> <folder> [<folder>...])
function(tavorin_layer name)
  set(_srcs)
  foreach(_dir IN LISTS ARGN)
    file(GLOB _dir_srcs CONFIGURE_DEPENDS ${_dir}/*.cpp)
    list(APPEND _srcs ${_dir_srcs})
  endforeach()
  # A layer with no source yet still links like one that has some.
  set(_empty ${PROJECT_BINARY_DIR}/generated/empty/${name}.cpp)
  if(NOT EXISTS ${_empty})
    file(WRITE ${_empty} "// ${name} has no sources of its own yet.\n")
  endif()
  add_library(${name} STATIC ${_srcs} ${_empty})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
endfunction()

# Embeds a text file as a C++ string constant: tavorin_embed_text(<target> <file> <symbol>)
function(tavorin_embed_text target file symbol)
  get_filename_component(_abs ${file} ABSOLUTE)
  set(_out ${PROJECT_BINARY_DIR}/generated/embedded/${symbol}.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/embed.py ${_abs} ${symbol} ${_out}
    DEPENDS ${_abs} ${PROJECT_SOURCE_DIR}/tools/embed.py VERBATIM)
  target_sources(${target} PRIVATE ${_out})
endfunction()
