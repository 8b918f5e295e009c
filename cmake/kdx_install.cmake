# Installing: the libraries with their SONAMEs, the public headers, kdx, the SQLite extension, a
# pkg-config file per library and the CMake package `kdx` (find_package(kdx) gives kdx::hostrt,
# kdx::kdxeng32, kdx::kdxeng16, kdx::strkit16 and kdx::kdxengc). The installed tree is
# relocatable: the pkg-config files and the package find everything relative to where they lie.
include(CMakePackageConfigHelpers)

set(KDX_PC_DESCRIPTION_hostrt "Kestrel host runtime: host strings, host memory blocks, message pump")
set(KDX_PC_DESCRIPTION_kdxeng32 "Kestrel dataset engine, 32-bit host conventions")
set(KDX_PC_DESCRIPTION_kdxeng16 "Kestrel dataset engine, 16-bit host conventions")
set(KDX_PC_DESCRIPTION_strkit16 "Kestrel string toolkit")
set(KDX_PC_DESCRIPTION_kdxengc "Kestrel dataset engine for compiled programs, reached by ordinal")
set(KDX_LIBRARIES hostrt kdxeng32 kdxeng16 strkit16 kdxengc)

file(RELATIVE_PATH KDX_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
set(KDX_PC_PREFIX "\${pcfiledir}/${KDX_PC_PREFIX}")

foreach(library ${KDX_LIBRARIES})
  target_include_directories(${library} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(NOT library STREQUAL hostrt)
    # Hosts of every library make and free host strings.
    target_link_libraries(${library} INTERFACE hostrt)
    set(KDX_PC_REQUIRES "hostrt")
  else()
    set(KDX_PC_REQUIRES "")
  endif()
  set_target_properties(${library} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
  set(KDX_PC_NAME ${library})
  set(KDX_PC_DESCRIPTION "${KDX_PC_DESCRIPTION_${library}}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/kdx.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${library}.pc @ONLY)
endforeach()

install(TARGETS ${KDX_LIBRARIES} EXPORT kdxTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET kdx)
  install(TARGETS kdx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The SQLite extension, beside the engine it loads: `.load PREFIX/lib/libkdxsqlite`.
if(TARGET kdxsqlite)
  set(KDX_PC_NAME kdxsqlite)
  set(KDX_PC_DESCRIPTION "Kestrel SQLite extension: the kestrel virtual table over datasets")
  set(KDX_PC_REQUIRES "kdxeng32")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/kdx.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/kdxsqlite.pc @ONLY)
  install(TARGETS kdxsqlite LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
# The address book goes to a private folder; it finds its binding, libkdxengc.so, with the
# other libraries through its run path.
if(TARGET addrdemo)
  set_target_properties(addrdemo PROPERTIES INSTALL_RPATH "$ORIGIN/../../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS addrdemo RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrel)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kdx DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_BINARY_DIR}/pkgconfig DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(KDX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kdx)
install(EXPORT kdxTargets NAMESPACE kdx:: DESTINATION ${KDX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kdxConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/kdxConfig.cmake
                              INSTALL_DESTINATION ${KDX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kdxConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kdxConfig.cmake ${PROJECT_BINARY_DIR}/kdxConfigVersion.cmake
        DESTINATION ${KDX_CMAKE_DIR})

# The Python package: pure Python, beside the libraries it loads. _install.py records where they
# lie relative to the package, so an installed tree needs no LD_LIBRARY_PATH and can be moved.
set(KDX_PYTHON_DIR lib/python3/dist-packages/kestrel)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KDX_PYTHON_LIBRARY_FOLDER "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH KDX_PYTHON_LIBRARY_FOLDER "/${KDX_PYTHON_DIR}" "/${CMAKE_INSTALL_LIBDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/python/_install.py.in
               ${PROJECT_BINARY_DIR}/python/_install.py @ONLY)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/kestrel/ DESTINATION ${KDX_PYTHON_DIR}
        FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/python/_install.py DESTINATION ${KDX_PYTHON_DIR})
