# Warnings are errors in our own code; third-party headers come in as system includes.
function(veldrin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Woverloaded-virtual -Wimplicit-fallthrough -Werror)
    # GCC 12 at -O3 reports overlapping copies and overflows inside libstdc++'s own string and
    # vector code that cannot happen (false positives fixed in GCC 13); they stay warnings there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=stringop-overflow -Wno-error=restrict)
    endif()
  endif()
endfunction()
