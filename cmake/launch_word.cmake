# SPDX-License-Identifier: MIT
# The launch word must be exactly 12 lower-case ASCII letters. Included by the build, or run
# on its own: cmake -DRANKING_LAUNCH_WORD=word -P cmake/launch_word.cmake
string(REPEAT "[a-z]" 12 _word_pattern)
if(NOT RANKING_LAUNCH_WORD MATCHES "^${_word_pattern}$")
  message(FATAL_ERROR
    "RANKING_LAUNCH_WORD must be exactly 12 lower-case ASCII letters (a-z); "
    "got \"${RANKING_LAUNCH_WORD}\".")
endif()
