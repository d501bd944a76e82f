# What `cmake --install` puts under the prefix: the library and its public
# headers, the CMake package (find_package(korval) gives korval::korval) and
# the pkg-config file korval.pc. A program to install adds its own
# install(TARGETS ... RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}) here.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS korval EXPORT korvalTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KORVAL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korval)
install(EXPORT korvalTargets NAMESPACE korval:: DESTINATION ${KORVAL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korvalConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korvalConfig.cmake
  INSTALL_DESTINATION ${KORVAL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvalConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvalConfig.cmake ${PROJECT_BINARY_DIR}/korvalConfigVersion.cmake
  DESTINATION ${KORVAL_CMAKE_DIR})

# korval.pc finds the prefix from its own place, so the installed tree works
# wherever `cmake --install --prefix` puts it.
set(KORVAL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${KORVAL_PC_DIR}")
  set(KORVAL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH KORVAL_PC_UP "/${KORVAL_PC_DIR}" "/")
  set(KORVAL_PC_PREFIX "\${pcfiledir}/${KORVAL_PC_UP}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/korval.pc.in ${PROJECT_BINARY_DIR}/korval.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korval.pc DESTINATION ${KORVAL_PC_DIR})
