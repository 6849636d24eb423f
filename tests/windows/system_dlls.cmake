# Fails unless PROGRAM imports DLLs of Windows itself only, as `objdump -p` lists them: the programs
# are linked statically, so that a copy runs without any DLL beside it.
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DPROGRAM=VELDRIN.exe -P system_dlls.cmake

cmake_minimum_required(VERSION 3.25)

# DLLs that every Windows from 7 on has in its system folder. msvcrt.dll is the C runtime of Windows
# itself (MinGW-w64's default), not one of a compiler.
set(system_dlls
    advapi32 bcrypt cfgmgr32 comctl32 comdlg32 dwmapi gdi32 imm32 kernel32 msvcrt ntdll ole32 oleaut32
    setupapi shell32 shlwapi user32 uxtheme version winmm ws2_32)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "objdump lists no imported DLL of ${PROGRAM}: not a Windows program?")
endif()
set(foreign)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: ([^ \t]+).*" "\\1" dll "${line}")
  string(TOLOWER "${dll}" name)
  string(REGEX REPLACE "\\.dll$" "" name "${name}")
  if(name IN_LIST system_dlls)
    message(STATUS "system DLL: ${dll}")
  else()
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${PROGRAM} needs DLLs that are not Windows' own: ${foreign}")
endif()
