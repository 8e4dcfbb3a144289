# SPDX-License-Identifier: MIT
# The game maker's guide, in English and Japanese, made by every build from this build's
# launch word and version and the bytes of the sample files: UTF-8 with a byte-order mark and
# CR LF line ends, so that every Notepad reads it. The changelog and the licence ship beside
# it as text with CR LF line ends too.
set(RELEASE_SOURCE_DIR ${PROJECT_SOURCE_DIR}/release)
set(GUIDE_DIR ${CMAKE_BINARY_DIR}/release)

# The Shift_JIS characters the samples hold beyond ASCII, as the guides show them.
set(SJIS_SHOWN "88CA=位" "8140=　" "89D4=花" "8E71=子")

# The bytes of file as hex, one line of the file (up to its LF) to a line, each indented and
# followed by the line's text. A sample holding a character the list above lacks stops the
# configure step, so the guides never show a text other than the bytes.
function(hex_lines file out)
  file(READ ${file} hex HEX)
  string(TOUPPER "${hex}" hex)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(text "")
  set(line "")
  set(shown "")
  set(lead "")
  foreach(byte ${bytes})
    string(APPEND line " ${byte}")
    if(lead)
      set(pair "${lead}${byte}")
      set(lead "")
      set(found "")
      foreach(entry ${SJIS_SHOWN})
        if(entry MATCHES "^${pair}=(.*)$")
          set(found "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      if(found STREQUAL "")
        message(FATAL_ERROR "${file}: add the Shift_JIS character ${pair} to SJIS_SHOWN")
      endif()
      string(APPEND shown "${found}")
    elseif(byte MATCHES "^(8|9|E|F)")
      set(lead ${byte})
    elseif(byte STREQUAL "0A")
      # The text starts in one column: past the longest line of hex the samples hold.
      string(LENGTH "${line}" width)
      math(EXPR room "62 - ${width}")
      if(room LESS 2)
        set(room 2)
      endif()
      string(REPEAT " " ${room} pad)
      string(APPEND text "   ${line}${pad}${shown}\n")
      set(line "")
      set(shown "")
    elseif(NOT byte STREQUAL "0D")
      math(EXPR code "0x${byte}")
      string(ASCII ${code} char)
      string(APPEND shown "${char}")
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# What the bundled source builds: this very archive, or, for a build with another launch
# word, the stock one unless it is given that word too.
if(RELEASE_WORD_SUFFIX)
  set(GUIDE_SOURCE_BUILDS_EN "it gives the stock archive, whose launch word is\n\"${RANKING_STOCK_LAUNCH_WORD}\"; configured with -DRANKING_LAUNCH_WORD=${RANKING_LAUNCH_WORD} as below, it gives\nthis very archive, byte for byte.")
  set(GUIDE_SOURCE_BUILDS_JA "起動キーワードが \"${RANKING_STOCK_LAUNCH_WORD}\" の標準のアーカイブが\nできます。下のように -DRANKING_LAUNCH_WORD=${RANKING_LAUNCH_WORD} を付けて構成すると、このアーカイブと\nバイト単位で同じものができます。")
else()
  set(GUIDE_SOURCE_BUILDS_EN "it gives this very archive, byte for byte.")
  set(GUIDE_SOURCE_BUILDS_JA "このアーカイブとバイト単位で同じものができます。")
endif()
hex_lines(${RELEASE_SOURCE_DIR}/sample-request.txt SAMPLE_REQUEST_HEX)
hex_lines(${RELEASE_SOURCE_DIR}/sample-result.txt SAMPLE_RESULT_HEX)
foreach(guide README.txt README-ja.txt)
  configure_file(${RELEASE_SOURCE_DIR}/${guide}.in ${CMAKE_BINARY_DIR}/${guide}.lf @ONLY)
  # Every line ends with CR LF, the substituted ones too.
  file(READ ${CMAKE_BINARY_DIR}/${guide}.lf text)
  string(REPLACE "\r\n" "\n" text "${text}")
  file(CONFIGURE OUTPUT ${GUIDE_DIR}/${guide} CONTENT "${text}" NEWLINE_STYLE CRLF)
endforeach()


# The changelog, the licence, the example host and the plug-in's header, as they are but for
# their line ends.
foreach(pair "CHANGELOG.md=CHANGELOG.txt" "LICENSE=LICENSE" "release/host-example.c=host-example.c"
        "release/ranking_time.h=ranking_time.h")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${PROJECT_SOURCE_DIR}/${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${GUIDE_DIR}/${to} "${text}")
endforeach()
