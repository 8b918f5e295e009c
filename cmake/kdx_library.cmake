# kdx_shared_library(<target> MAP <version script> SOURCES ... LINK ...)
# A host-loaded library: exports only what its version script lists, so that dlclose really
# unloads it.
function(kdx_shared_library target)
  cmake_parse_arguments(ARG "" "MAP" "SOURCES;LINK" ${ARGN})
  # The script is a source too, so that a generated one is made before the link.
  add_library(${target} SHARED ${ARG_SOURCES} ${ARG_MAP})
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${ARG_MAP}")
  # Under clang's sanitizers the program brings the sanitizer runtime: a library leaves those
  # symbols to it.
  if(NOT KDX_FUZZ)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${ARG_MAP})
endfunction()
