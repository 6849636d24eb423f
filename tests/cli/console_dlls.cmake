# cmake -DOBJDUMP=... -DPROGRAM=veldrin-cli.exe -P console_dlls.cmake
# Fails when the console program imports a DLL beyond the kernel, the C runtime and the two a check's
# record needs (advapi32: the user's name; bcrypt: the certificate's SHA-256), none of which loads
# user32 or gdi32: a program that loads them (shell32 and ole32 do) no longer gets the console's
# log-off and shut-down events.
cmake_minimum_required(VERSION 3.25)
set(allowed kernel32 msvcrt ucrtbase advapi32 bcrypt)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed (${status})")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "${PROGRAM} imports no DLL at all: not a Windows program?")
endif()
set(other)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: (.+)\\.[dD][lL][lL]$" "\\1" dll "${line}")
  string(TOLOWER "${dll}" dll)
  message(STATUS "imports ${dll}.dll")
  if(NOT dll IN_LIST allowed AND NOT dll MATCHES "^api-ms-win-crt-")
    list(APPEND other ${dll})
  endif()
endforeach()
if(other)
  message(FATAL_ERROR "${PROGRAM} imports ${other}: its console handler would miss log-off and shut-down")
endif()
