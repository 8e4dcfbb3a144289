# SPDX-License-Identifier: MIT
# The launch word must be exactly 12 lower-case ASCII letters. Included by the build, or run
# on its own: cmake -DRANKING_LAUNCH_WORD=word -P cmake/launch_word.cmake
string(REPEAT "[a-z]" 12 _word_pattern)
if(NOT RANKING_LAUNCH_WORD MATCHES "^${_word_pattern}$")
  message(FATAL_ERROR
    "RANKING_LAUNCH_WORD must be exactly 12 lower-case ASCII letters (a-z); "
    "got \"${RANKING_LAUNCH_WORD}\".")
endif()
# A build with a word other than the stock one names itself: its archive's name carries the
# word, and its programs' version resource says it (PrivateBuild), unless the word holds one
# that makes Windows take a program for an installer, which no string of it may hold.
if(DEFINED RANKING_STOCK_LAUNCH_WORD AND NOT RANKING_LAUNCH_WORD STREQUAL RANKING_STOCK_LAUNCH_WORD)
  set(RELEASE_WORD_SUFFIX "-${RANKING_LAUNCH_WORD}")
  if(RANKING_LAUNCH_WORD MATCHES "install|setup|update|upgrade|patch")
    set(RELEASE_PRIVATE_BUILD "built with a launch word of its own")
  else()
    set(RELEASE_PRIVATE_BUILD "built with the launch word ${RANKING_LAUNCH_WORD}")
  endif()
else()
  set(RELEASE_WORD_SUFFIX "")
  set(RELEASE_PRIVATE_BUILD "")
endif()
