# SPDX-License-Identifier: MIT
# Makes the source archive: every file of the source tree (git's tracked and untracked ones
# but the ignored, or, without git, every file outside build/) in the folder NAME, the same
# bytes from every copy of the same sources: the entries sorted, every entry's time EPOCH,
# its mode 0755 for the scripts and 0644 for the rest, nothing else of the files in it.
#   cmake -DSOURCE_DIR=... -DSTAGE=... -DARCHIVE=... -DEPOCH=... -DNAME=... -P make_source_archive.cmake
cmake_minimum_required(VERSION 3.25)
find_program(ZIP zip REQUIRED)
find_program(TOUCH touch REQUIRED)
find_program(GIT git)
set(files "")
if(GIT AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT} ls-files -c -o --exclude-standard
                  WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE listed COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n$" "" listed "${listed}")
  string(REPLACE "\n" ";" files "${listed}")
else()
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
  list(FILTER files EXCLUDE REGEX "^(build|\\.git)/")
endif()
list(FILTER files EXCLUDE REGEX "^build/")
list(SORT files)
file(REMOVE_RECURSE ${STAGE})
file(REMOVE ${ARCHIVE})
set(entries "")
foreach(f ${files})
  if(IS_DIRECTORY ${SOURCE_DIR}/${f} OR NOT EXISTS ${SOURCE_DIR}/${f})
    continue()
  endif()
  get_filename_component(dir ${STAGE}/${NAME}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SOURCE_DIR}/${f} ${STAGE}/${NAME}/${f})
  if(f MATCHES "^(scripts|\\.ci)/|\\.sh$")
    file(CHMOD ${STAGE}/${NAME}/${f} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${STAGE}/${NAME}/${f} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  list(APPEND entries ${NAME}/${f})
endforeach()
execute_process(COMMAND ${TOUCH} -d @${EPOCH} ${entries} WORKING_DIRECTORY ${STAGE}
                COMMAND_ERROR_IS_FATAL ANY)
# As the release archive: local times in UTC, no extra fields, no folder entries.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -q -X -D ${ARCHIVE} ${entries}
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
