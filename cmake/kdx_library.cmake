# kdx_shared_library(<target> MAP <version script> SOURCES ... LINK ...)
# A host-loaded library: exports only what its version script lists, so that dlclose really
# unloads it.
function(kdx_shared_library target)
  cmake_parse_arguments(ARG "" "MAP" "SOURCES;LINK" ${ARGN})
  # The script is a source too, so that a generated one is made before the link.
  add_library(${target} SHARED ${ARG_SOURCES} ${ARG_MAP})
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${ARG_MAP}")
  # clang links a sanitizer's runtime into the program only, so a sanitized library leaves its
  # hooks undefined until it is loaded; GCC links the runtime into the library itself.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (KDX_SANITIZE OR KDX_TSAN OR KDX_FUZZ)))
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${ARG_MAP})
endfunction()
