# SPDX-License-Identifier: MIT
# Makes the release archive from the build's install tree, the same bytes from every clean
# build: every entry's time is EPOCH, the entries stand in the order of FILES, and nothing
# else of the files (their other times, owner, extra fields) goes in.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DARCHIVE=... -DEPOCH=... -DFILES=a;b -P make_archive.cmake
# Writes ARCHIVE and, beside it, ARCHIVE.sha256.
cmake_minimum_required(VERSION 3.25)
find_program(ZIP zip REQUIRED)
find_program(TOUCH touch REQUIRED)
file(REMOVE_RECURSE ${STAGE})
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${TOUCH} -d @${EPOCH} ${FILES} WORKING_DIRECTORY ${STAGE}
                COMMAND_ERROR_IS_FATAL ANY)
# zip writes local times: in UTC they are the same everywhere. -X: no extra fields, -D: no
# folder entries.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -q -X -D ${ARCHIVE} ${FILES}
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
# The archive's own checksum beside it, in the form sha256sum -c reads, to check before
# unpacking (the SHA256SUMS inside can only be read after).
file(SHA256 ${ARCHIVE} hash)
get_filename_component(archive_name ${ARCHIVE} NAME)
file(WRITE ${ARCHIVE}.sha256 "${hash}  ${archive_name}\n")
