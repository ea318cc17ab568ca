# cJSON_Utils (JSON Pointer, Patch, Merge Patch, sorting), which the library exports to its
# callers beside cJSON. Debian builds no binary package of it, so it is compiled from Debian's
# `cjson` source package of the same upstream version as the installed libcjson-dev, fetched
# at configure time into a download directory that several build trees may share.
#
# Sets OSDPROBE_HAVE_CJSON_UTILS; when ON, OSDPROBE_CJSON_UTILS_SOURCE (the .c file),
# OSDPROBE_CJSON_UTILS_INCLUDE_DIR (holding osdprobe/cJSON_Utils.h) and
# OSDPROBE_CJSON_UTILS_HEADER (that header); when OFF, OSDPROBE_CJSON_UTILS_MISSING says why.
set(OSDPROBE_CJSON_UTILS AUTO CACHE STRING
  "cJSON_Utils from Debian's cjson source: AUTO (when apt can fetch it), ON (required), OFF")
set_property(CACHE OSDPROBE_CJSON_UTILS PROPERTY STRINGS AUTO ON OFF)
set(OSDPROBE_DOWNLOAD_DIR ${CMAKE_BINARY_DIR}/downloads CACHE PATH
  "Where source packages are unpacked; build trees may share it")

set(OSDPROBE_HAVE_CJSON_UTILS OFF)
set(OSDPROBE_CJSON_UTILS_MISSING "")
if(OSDPROBE_CJSON_UTILS STREQUAL "OFF")
  set(OSDPROBE_CJSON_UTILS_MISSING "turned off (OSDPROBE_CJSON_UTILS=OFF)")
else()
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-cjson-source.sh ${OSDPROBE_DOWNLOAD_DIR}
    OUTPUT_VARIABLE _cjson_out ERROR_VARIABLE _cjson_err RESULT_VARIABLE _cjson_rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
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

if(NOT OSDPROBE_HAVE_CJSON_UTILS)
  if(OSDPROBE_CJSON_UTILS STREQUAL "ON")
    message(FATAL_ERROR "cJSON_Utils is required (OSDPROBE_CJSON_UTILS=ON): ${OSDPROBE_CJSON_UTILS_MISSING}")
  endif()
  message(NOTICE "osdprobe: building without cJSON_Utils: ${OSDPROBE_CJSON_UTILS_MISSING}")
endif()
