# Warnings are errors in our own code; third-party headers come in as system includes.
function(veldrin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Woverloaded-virtual -Wimplicit-fallthrough -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC 12's optimiser reports these inside inlined standard-library code it cannot see through
      # (std::string and std::vector copies); they stay warnings in optimised builds.
      target_compile_options(${target} PRIVATE -Wno-error=stringop-overflow -Wno-error=restrict)
    endif()
  endif()
endfunction()
