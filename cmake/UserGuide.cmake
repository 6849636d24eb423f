# The guide installed for users beside the programs: the parts of README.md between the lines
# "<!-- installed guide -->" and "<!-- /installed guide -->", joined in order. The README stays the one
# source of the text; the installed copy leaves out building, testing and the code, which a technician
# who installed the package has no use for and whose links would lead nowhere.
#
#   veldrin_install_user_guide(<readme> <destination>)
#
# The guide is written at configure time (the README is a configure dependency, so an edit reaches
# the next build) and installed as <destination>/README.md. Its links to docs/images/NAME become
# images/NAME, and exactly the pictures it shows are installed there. Any other link to a file is
# reported: nothing else is installed beside the guide, so such a link would not resolve.

function(veldrin_install_user_guide readme destination)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
  cmake_path(GET readme PARENT_PATH source_dir)
  file(READ ${readme} text)

  set(begin_mark "<!-- installed guide -->\n")
  set(end_mark "<!-- /installed guide -->\n")
  string(LENGTH "${begin_mark}" begin_length)
  string(LENGTH "${end_mark}" end_length)
  set(guide "")
  while(TRUE)
    string(FIND "${text}" "${begin_mark}" begin)
    string(FIND "${text}" "${end_mark}" end)
    if(begin EQUAL -1)
      if(NOT end EQUAL -1)
        message(FATAL_ERROR "${readme}: an end of the installed guide without its beginning")
      endif()
      break()
    endif()
    if(end EQUAL -1 OR end LESS begin)
      message(FATAL_ERROR "${readme}: the parts of the installed guide must open and close in turn")
    endif()
    math(EXPR start "${begin} + ${begin_length}")
    math(EXPR length "${end} - ${start}")
    string(SUBSTRING "${text}" ${start} ${length} part)
    string(FIND "${part}" "${begin_mark}" nested)
    if(NOT nested EQUAL -1)
      message(FATAL_ERROR "${readme}: a part of the installed guide opens inside another one")
    endif()
    # One blank line between parts, whatever blank lines each one carries at its ends.
    string(STRIP "${part}" part)
    if(NOT guide STREQUAL "")
      string(APPEND guide "\n\n")
    endif()
    string(APPEND guide "${part}")
    math(EXPR after "${end} + ${end_length}")
    string(SUBSTRING "${text}" ${after} -1 text)
  endwhile()
  if(guide STREQUAL "")
    message(FATAL_ERROR "${readme}: no part is marked for the installed guide")
  endif()
  string(APPEND guide "\n")

  string(REPLACE "](docs/images/" "](images/" guide "${guide}")
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/user-guide)
  file(WRITE ${out_dir}/README.md "${guide}")
  install(FILES ${out_dir}/README.md DESTINATION ${destination})

  # Link targets: "](target)" with an optional "#part"; pages on the web and parts of the guide
  # itself need no file.
  string(REGEX MATCHALL "\\]\\([^)#]+" targets "${guide}")
  # Without the "](", whose lone bracket would keep the list from splitting.
  string(REPLACE "](" "" targets "${targets}")
  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(target MATCHES "^images/([^/]+)$" AND EXISTS ${source_dir}/docs/images/${CMAKE_MATCH_1})
      install(FILES ${source_dir}/docs/images/${CMAKE_MATCH_1} DESTINATION ${destination}/images)
    else()
      message(WARNING "${readme}: the installed guide links to ${target}, which is not installed beside it")
    endif()
  endforeach()
endfunction()
