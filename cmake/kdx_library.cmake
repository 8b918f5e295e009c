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

# kdx_include_root(<variable> <name> <folder>...)
# An include root in the build tree that holds only the given folders of the sources (as links),
# so that a target including through it finds those folders and no other. Sets <variable> to it.
function(kdx_include_root variable name)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${name})
  set(wanted "")
  foreach(folder ${ARGN})
    list(APPEND wanted ${root}/${folder})
  endforeach()
  # A link left from an earlier configure with more folders would let through what it names.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
  foreach(entry ${entries})
    if(IS_SYMLINK ${entry} AND NOT entry IN_LIST wanted)
      file(REMOVE ${entry})
    endif()
  endforeach()
  foreach(folder ${ARGN})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  set(${variable} ${root} PARENT_SCOPE)
endfunction()
