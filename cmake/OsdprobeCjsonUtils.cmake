# SPDX-License-Identifier: MIT
# cJSON_Utils (JSON Pointer, Patch, Merge Patch, sorting), which the library exports to its
# callers beside cJSON. Debian builds no binary package of it, so it is compiled from Debian's
# `cjson` source package of the same upstream version as the installed libcjson-dev: from an
# unpacked tree given as OSDPROBE_CJSON_SOURCE_DIR, or else fetched with apt at configure time
# into OSDPROBE_DOWNLOAD_DIR, which several build trees may share (a tree unpacked there once is
# reused offline). It is required unless turned off, so the export list never depends on
# whether the build machine had network access.
#
# Sets OSDPROBE_HAVE_CJSON_UTILS; when ON, OSDPROBE_CJSON_UTILS_SOURCE (the .c file),
# OSDPROBE_CJSON_UTILS_INCLUDE_DIR (holding osdprobe/cJSON_Utils.h) and
# OSDPROBE_CJSON_UTILS_HEADER (that header); when OFF, OSDPROBE_CJSON_UTILS_MISSING says why.
set(OSDPROBE_CJSON_UTILS ON CACHE STRING
  "Build cJSON_Utils from Debian's cjson source into the library: ON (required) or OFF")
set_property(CACHE OSDPROBE_CJSON_UTILS PROPERTY STRINGS ON OFF)
set(OSDPROBE_DOWNLOAD_DIR ${CMAKE_BINARY_DIR}/downloads CACHE PATH
  "Where the cjson source package is fetched and unpacked; build trees may share it")
set(OSDPROBE_CJSON_SOURCE_DIR "" CACHE PATH
  "An unpacked cjson source tree (holding cJSON_Utils.c and cJSON_Utils.h); nothing is fetched")
if(NOT OSDPROBE_CJSON_UTILS MATCHES "^(ON|OFF)$")
  message(FATAL_ERROR "OSDPROBE_CJSON_UTILS is ON or OFF, not '${OSDPROBE_CJSON_UTILS}'")
endif()

set(OSDPROBE_HAVE_CJSON_UTILS OFF)
set(OSDPROBE_CJSON_UTILS_MISSING "")
if(OSDPROBE_CJSON_UTILS STREQUAL "OFF")
  set(OSDPROBE_CJSON_UTILS_MISSING "turned off (OSDPROBE_CJSON_UTILS=OFF)")
else()
  if(OSDPROBE_CJSON_SOURCE_DIR)
    set(_cjson_rc 0)
    get_filename_component(_cjson_out ${OSDPROBE_CJSON_SOURCE_DIR} ABSOLUTE)
  else()
    execute_process(
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-cjson-source.sh ${OSDPROBE_DOWNLOAD_DIR}
      OUTPUT_VARIABLE _cjson_out ERROR_VARIABLE _cjson_err RESULT_VARIABLE _cjson_rc
      OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT _cjson_rc EQUAL 0)
    string(STRIP "${_cjson_out} ${_cjson_err}" OSDPROBE_CJSON_UTILS_MISSING)
  elseif(NOT EXISTS ${_cjson_out}/cJSON_Utils.c OR NOT EXISTS ${_cjson_out}/cJSON_Utils.h)
    set(OSDPROBE_CJSON_UTILS_MISSING "the cjson source in ${_cjson_out} has no cJSON_Utils")
  else()
    # The header is installed under osdprobe/, away from cJSON.h, so its quoted include of
    # cJSON.h would no longer resolve; it names the installed header's path instead. The .c
    # file is copied out of the source tree so that it compiles against the installed cJSON.h,
    # not the copy beside it.
    file(READ ${_cjson_out}/cJSON_Utils.h _cjson_header)
    string(FIND "${_cjson_header}" "#include \"cJSON.h\"" _cjson_at)
    if(_cjson_at EQUAL -1)
      set(OSDPROBE_CJSON_UTILS_MISSING "cJSON_Utils.h in ${_cjson_out} does not include \"cJSON.h\"")
    else()
      string(REPLACE "#include \"cJSON.h\"" "#include <cjson/cJSON.h>" _cjson_header "${_cjson_header}")
      set(OSDPROBE_CJSON_UTILS_INCLUDE_DIR ${CMAKE_BINARY_DIR}/cjson_utils/include)
      set(OSDPROBE_CJSON_UTILS_HEADER ${OSDPROBE_CJSON_UTILS_INCLUDE_DIR}/osdprobe/cJSON_Utils.h)
      set(OSDPROBE_CJSON_UTILS_SOURCE ${CMAKE_BINARY_DIR}/cjson_utils/cJSON_Utils.c)
      file(MAKE_DIRECTORY ${OSDPROBE_CJSON_UTILS_INCLUDE_DIR}/osdprobe)
      file(WRITE ${CMAKE_BINARY_DIR}/cjson_utils/cJSON_Utils.h.new "${_cjson_header}")
      file(COPY_FILE ${CMAKE_BINARY_DIR}/cjson_utils/cJSON_Utils.h.new
           ${OSDPROBE_CJSON_UTILS_HEADER} ONLY_IF_DIFFERENT)
      file(REMOVE ${CMAKE_BINARY_DIR}/cjson_utils/cJSON_Utils.h.new)
      configure_file(${_cjson_out}/cJSON_Utils.c ${OSDPROBE_CJSON_UTILS_SOURCE} COPYONLY)
      set(OSDPROBE_HAVE_CJSON_UTILS ON)
    endif()
  endif()
endif()

if(NOT OSDPROBE_HAVE_CJSON_UTILS AND OSDPROBE_CJSON_UTILS STREQUAL "ON")
  message(FATAL_ERROR
    "osdprobe needs the source of cJSON_Utils (Debian's cjson source package), which it could "
    "not get: ${OSDPROBE_CJSON_UTILS_MISSING}. Offline, give -DOSDPROBE_DOWNLOAD_DIR=DIR (a "
    "download directory where an earlier configure unpacked it) or "
    "-DOSDPROBE_CJSON_SOURCE_DIR=DIR (an unpacked cjson source tree, e.g. from "
    "'apt-get source cjson'); or build without the cJSONUtils_ functions: "
    "-DOSDPROBE_CJSON_UTILS=OFF.")
endif()
if(NOT OSDPROBE_HAVE_CJSON_UTILS)
  message(STATUS "osdprobe: without cJSON_Utils: ${OSDPROBE_CJSON_UTILS_MISSING}")
endif()
