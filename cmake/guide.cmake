# The game maker's guide, in English and Japanese, made by every build from this build's
# launch word and version and the bytes of the sample files: UTF-8 with a byte-order mark and
# CR LF line ends, so that every Notepad reads it.
set(RELEASE_SOURCE_DIR ${PROJECT_SOURCE_DIR}/release)
set(GUIDE_DIR ${CMAKE_BINARY_DIR}/release)

# The bytes of file as hex, one line of the file (up to its LF) to a line, each indented.
function(hex_lines file out)
  file(READ ${file} hex HEX)
  string(TOUPPER "${hex}" hex)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(text "")
  set(line "")
  foreach(byte ${bytes})
    string(APPEND line " ${byte}")
    if(byte STREQUAL "0A")
      string(APPEND text "   ${line}\n")
      set(line "")
    endif()
  endforeach()
  if(line)
    string(APPEND text "   ${line}\n")
  endif()
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

hex_lines(${RELEASE_SOURCE_DIR}/sample-request.txt SAMPLE_REQUEST_HEX)
hex_lines(${RELEASE_SOURCE_DIR}/sample-result.txt SAMPLE_RESULT_HEX)
foreach(guide README.txt README-ja.txt)
  configure_file(${RELEASE_SOURCE_DIR}/${guide}.in ${CMAKE_BINARY_DIR}/${guide}.lf @ONLY)
  # Every line ends with CR LF, the substituted ones too.
  file(READ ${CMAKE_BINARY_DIR}/${guide}.lf text)
  string(REPLACE "\r\n" "\n" text "${text}")
  file(CONFIGURE OUTPUT ${GUIDE_DIR}/${guide} CONTENT "${text}" NEWLINE_STYLE CRLF)
endforeach()

