# Install rules: the library with its SONAME, the header, a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)

install(TARGETS osdprobe EXPORT osdprobeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET osdprobe_tool)
  install(TARGETS osdprobe_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(OSDPROBE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/osdprobe)
install(EXPORT osdprobeTargets NAMESPACE osdprobe:: DESTINATION ${OSDPROBE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/osdprobeConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/osdprobeConfig.cmake INSTALL_DESTINATION ${OSDPROBE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/osdprobeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/osdprobeConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/osdprobeConfigVersion.cmake
        DESTINATION ${OSDPROBE_CMAKE_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/osdprobe.pc.in ${CMAKE_CURRENT_BINARY_DIR}/osdprobe.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/osdprobe.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# cJSON_Utils.h under osdprobe/, so that it never shadows a system copy; callers include
# <osdprobe/cJSON_Utils.h> through the same include path as osdprobe.h.
if(OSDPROBE_HAVE_CJSON_UTILS)
  install(FILES ${OSDPROBE_CJSON_UTILS_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/osdprobe)
endif()
