# SPDX-License-Identifier: MIT
# The one version number of the project (project() in the top CMakeLists.txt) as a header for
# the library's osdprobe_version() and the tool's --version: OSDPROBE_VERSION_INCLUDE_DIR holds
# osdprobe_version.h, which defines OSDPROBE_VERSION ("1.2.0") and its three parts.
set(OSDPROBE_VERSION_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/osdprobe_version.h.in
  ${OSDPROBE_VERSION_INCLUDE_DIR}/osdprobe_version.h @ONLY)
