# SPDX-License-Identifier: MIT
# Warnings for the project's own targets; fatal in CI (OSDPROBE_WERROR=ON).
function(osdprobe_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion -Wformat=2)
  if(OSDPROBE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
