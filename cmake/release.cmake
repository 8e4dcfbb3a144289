# SPDX-License-Identifier: MIT
# What makes the shipped files release-ready: a fixed link timestamp, so that two builds of
# one commit are identical byte for byte, and (on Windows) a version resource made from the
# project's version.
# The release's date is its heading's in CHANGELOG.md ("## 1.3.0 (2026-12-21)"), the one
# place it is written: a version without one stops the configure step.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading
     REGEX "^## ${PROJECT_VERSION} \\([0-9]+-[0-9]+-[0-9]+\\)")
if(NOT release_heading MATCHES "\\(([0-9]+)-0?([0-9]+)-0?([0-9]+)\\)")
  message(FATAL_ERROR "CHANGELOG.md has no heading \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
set(RELEASE_YEAR ${CMAKE_MATCH_1})
set(release_month ${CMAKE_MATCH_2})
set(release_day ${CMAKE_MATCH_3})
# Its midnight in UTC, in seconds since 1970: days from the civil date (years counted from
# March, so that February's leap day ends a year).
set(march_year ${RELEASE_YEAR})
if(release_month LESS_EQUAL 2)
  math(EXPR march_year "${RELEASE_YEAR} - 1")
endif()
math(EXPR release_days "${march_year} / 400 * 146097 + (${march_year} % 400) * 365 + (${march_year} % 400) / 4 - (${march_year} % 400) / 100 + (153 * ((${release_month} + 9) % 12) + 2) / 5 + ${release_day} - 1 - 719468")
math(EXPR release_date_epoch "${release_days} * 86400")

set(RELEASE_PRODUCT "ranking and time")
set(RELEASE_AUTHORS "The ranking and time authors")
set(RELEASE_COPYRIGHT "Copyright (c) ${RELEASE_YEAR} ${RELEASE_AUTHORS}, MIT License")

# Where the shipped files are installed: side by side on Windows, as the archive holds them.
if(WIN32)
  set(RELEASE_BIN_DIR .)
else()
  set(RELEASE_BIN_DIR bin)
endif()

# The time the release archive gives its entries: SOURCE_DATE_EPOCH when set while
# configuring, else the release's date.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(RELEASE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(RELEASE_EPOCH ${release_date_epoch})
endif()

if(WIN32)
  # The PE header's time stamp (and the checksum over it): the reproducible-builds
  # SOURCE_DATE_EPOCH when it is set while configuring, else 0.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(RELEASE_TIMESTAMP "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING "The shipped files' time stamp")
  endif()
  if(RELEASE_TIMESTAMP)
    foreach(lang C CXX)
      set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env
          SOURCE_DATE_EPOCH=${RELEASE_TIMESTAMP})
    endforeach()
  else()
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
  enable_language(RC)
endif()

# Gives the shipped Windows file of target its version resource: what it is (description)
# and whether it is a program or a library.
function(add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  set(RC_NAME ${target})
  set(RC_DESCRIPTION "${description}")
  if(type STREQUAL "SHARED_LIBRARY")
    set(RC_FILE_TYPE VFT_DLL)
    set(RC_FILE_NAME ${target}.dll)
  else()
    set(RC_FILE_TYPE VFT_APP)
    set(RC_FILE_NAME ${target}.exe)
  endif()
  if(RELEASE_PRIVATE_BUILD)
    set(RC_FILE_FLAGS VS_FF_PRIVATEBUILD)
    set(RC_PRIVATE_BUILD "\n      VALUE \"PrivateBuild\", \"${RELEASE_PRIVATE_BUILD}\"")
  else()
    set(RC_FILE_FLAGS 0)
    set(RC_PRIVATE_BUILD "")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
