# SPDX-License-Identifier: MIT
# The metadata of the Python module as an installed distribution, for installs that do not go
# through pip (the Debian package python3-osdprobe): OSDPROBE_PYTHON_DIST_INFO names the
# directory osdprobe-VERSION.dist-info in the build tree, whose METADATA holds what the wheel's
# does. The fields come from python/pyproject.toml, the version from project().
set(_osdprobe_pyproject ${PROJECT_SOURCE_DIR}/python/pyproject.toml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_osdprobe_pyproject})
file(READ ${_osdprobe_pyproject} _osdprobe_pyproject_text)
foreach(_key IN ITEMS name description requires-python)
  if(NOT _osdprobe_pyproject_text MATCHES "\n${_key} = \"([^\"\n]*)\"")
    message(FATAL_ERROR "python/pyproject.toml: no line ${_key} = \"...\"")
  endif()
  set(_osdprobe_python_${_key} "${CMAKE_MATCH_1}")
endforeach()
if(NOT _osdprobe_pyproject_text MATCHES "\nlicense = {text = \"([^\"\n]*)\"}")
  message(FATAL_ERROR "python/pyproject.toml: no line license = {text = \"...\"}")
endif()
set(_osdprobe_python_license "${CMAKE_MATCH_1}")

set(OSDPROBE_PYTHON_DIST_INFO
  ${CMAKE_BINARY_DIR}/python/${_osdprobe_python_name}-${PROJECT_VERSION}.dist-info)
file(WRITE ${OSDPROBE_PYTHON_DIST_INFO}/METADATA
  "Metadata-Version: 2.1\n"
  "Name: ${_osdprobe_python_name}\n"
  "Version: ${PROJECT_VERSION}\n"
  "Summary: ${_osdprobe_python_description}\n"
  "License: ${_osdprobe_python_license}\n"
  "Requires-Python: ${_osdprobe_python_requires-python}\n")
file(WRITE ${OSDPROBE_PYTHON_DIST_INFO}/top_level.txt "osdprobe\n")
