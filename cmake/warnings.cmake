# Warnings for our own targets: call mslm_warnings(<target>) on each.
function(mslm_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
      -Woverloaded-virtual -Wcast-qual -Wformat=2 -Wimplicit-fallthrough>)
  if(MSLM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
