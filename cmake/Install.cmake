# Install rules: the shared library with its SONAME links, every module's public headers under
# include/, a CMake package (velmora_core::velmora_core) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

foreach(dir ${VELMORA_INCLUDE_DIRS})
  install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

install(TARGETS velmora_core EXPORT velmora_coreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(VELMORA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velmora_core)
install(EXPORT velmora_coreTargets NAMESPACE velmora_core:: DESTINATION ${VELMORA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/velmora_coreConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/velmora_coreConfig.cmake INSTALL_DESTINATION ${VELMORA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velmora_coreConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora_coreConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/velmora_coreConfigVersion.cmake
        DESTINATION ${VELMORA_CMAKE_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/package/velmora_core.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/velmora_core.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora_core.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
