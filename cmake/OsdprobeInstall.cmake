# SPDX-License-Identifier: MIT
# Install rules: the library with its SONAME, the header, a pkg-config file and a CMake package;
# the tool with its manual page and its alert rules.
include(CMakePackageConfigHelpers)

install(TARGETS osdprobe EXPORT osdprobeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The optional C++17 helpers, header-only, beside the C header.
install(FILES ${PROJECT_SOURCE_DIR}/include/osdprobe.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET osdprobe_tool)
  # The installed tool finds the library beside it under any prefix, also a moved one.
  file(RELATIVE_PATH _osdprobe_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(osdprobe_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_osdprobe_bin_to_lib}")
  install(TARGETS osdprobe_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/osdprobe.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Alert rules for the metrics of `osdprobe stat --textfile`, for Prometheus' rule_files.
  install(FILES ${PROJECT_SOURCE_DIR}/prometheus/osdprobe.rules.yml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/osdprobe/prometheus)
endif()

# The Python module with its distribution metadata (importlib.metadata finds it), where the
# caller names a directory on Python's path (relative to the prefix, e.g.
# lib/python3/dist-packages); not installed otherwise.
set(OSDPROBE_PYTHON_DIR "" CACHE STRING
  "Where to install the osdprobe Python module, relative to the prefix (empty: not installed)")
if(OSDPROBE_PYTHON_DIR)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/osdprobe DESTINATION ${OSDPROBE_PYTHON_DIR}
    FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
  install(DIRECTORY ${OSDPROBE_PYTHON_DIST_INFO} DESTINATION ${OSDPROBE_PYTHON_DIR})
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

# Relocatable, the prefix follows the file's own location, so an installed tree may be moved as a
# whole; a distribution's package names its fixed prefix (/usr), which pkg-config recognises
# and leaves its system directories out of --cflags and --libs.
if(OSDPROBE_PC_RELOCATABLE)
  file(RELATIVE_PATH _osdprobe_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(OSDPROBE_PC_PREFIX "\${pcfiledir}/${_osdprobe_pc_to_prefix}")
else()
  set(OSDPROBE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/osdprobe.pc.in ${CMAKE_CURRENT_BINARY_DIR}/osdprobe.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/osdprobe.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# cJSON_Utils.h under osdprobe/, so that it never shadows a system copy; callers include
# <osdprobe/cJSON_Utils.h> through the same include path as osdprobe.h.
if(OSDPROBE_HAVE_CJSON_UTILS)
  install(FILES ${OSDPROBE_CJSON_UTILS_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/osdprobe)
endif()
