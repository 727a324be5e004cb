include(CMakePackageConfigHelpers)

install(TARGETS Lucernova EXPORT LucernovaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/Lucernova DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT LucernovaTargets NAMESPACE Lucernova::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lucernova)

configure_package_config_file(cmake/LucernovaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/LucernovaConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lucernova)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/LucernovaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LucernovaConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/LucernovaConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lucernova)

# The pkg-config file finds the prefix from its own place, so an installed tree can move.
file(RELATIVE_PATH LV_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" LV_PC_TO_PREFIX "${LV_PC_TO_PREFIX}")
configure_file(cmake/lucernova.pc.in ${CMAKE_CURRENT_BINARY_DIR}/lucernova.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lucernova.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The shipped resources; the installed tool reads them from its own place in bin/.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${LV_INSTALL_RESOURCESDIR})
