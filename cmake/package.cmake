# SPDX-License-Identifier: MIT
# The release archive of the Windows build: its files installed side by side with
# SHA256SUMS over them, and ranking-time-<version>-win32.zip made from them, the same bytes
# from every clean build (target release_archive; the guides come from guide.cmake). It
# holds the source, as ranking-time-<version>-src.zip, from which the same archive builds.
if(NOT WIN32)
  return()
endif()

set(SOURCE_ARCHIVE_NAME ranking-time-${PROJECT_VERSION}-src.zip)
set(SOURCE_ARCHIVE ${CMAKE_BINARY_DIR}/${SOURCE_ARCHIVE_NAME})
# Made whenever the archive is: it takes every file of the tree, which no list of
# dependencies could name.
add_custom_target(source_archive
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DSTAGE=${CMAKE_BINARY_DIR}/source-stage -DARCHIVE=${SOURCE_ARCHIVE}
          -DEPOCH=${RELEASE_EPOCH} -DNAME=ranking-time-${PROJECT_VERSION}
          -P ${PROJECT_SOURCE_DIR}/cmake/make_source_archive.cmake
  BYPRODUCTS ${SOURCE_ARCHIVE}
  COMMENT "Packing ${SOURCE_ARCHIVE}"
  VERBATIM)

# The archive's files, in the archive's order, the one list of them: SHA256SUMS covers all
# of them, and the release check reads the list from release-files.txt.
set(RELEASE_FILES CHANGELOG.txt LICENSE README.txt README-ja.txt check.exe host-example.c
    libtime.dll.a ranking.exe ranking_time.h sample-request.txt sample-result.txt time.dll
    time.lib x64/libtime.dll.a x64/time.dll x64/time.lib ${SOURCE_ARCHIVE_NAME})

# The 64-bit plug-in, in x64/ with its own import libraries: this same tree built for the
# plug-in alone with the x86-64 compilers, in a folder of this build (ranking.exe and
# check.exe stay 32-bit). Made for the archive; an install without it leaves x64/ out.
set(X64_BUILD ${CMAKE_BINARY_DIR}/x64)
add_custom_target(plugin_x64
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${X64_BUILD} -G Ninja
          -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-x86_64-w64-mingw32.cmake
          -DRANKING_PLUGIN_ONLY=ON -DBUILD_TESTING=OFF -DWARNINGS_AS_ERRORS=ON
          -DRANKING_LAUNCH_WORD=${RANKING_LAUNCH_WORD}
  COMMAND ${CMAKE_COMMAND} --build ${X64_BUILD}
  COMMENT "Building the 64-bit plug-in" VERBATIM)
install(FILES ${X64_BUILD}/bin/time.dll ${X64_BUILD}/libtime.dll.a ${X64_BUILD}/time.lib
        DESTINATION x64 OPTIONAL)
string(REPLACE ";" "\n" release_list "${RELEASE_FILES};SHA256SUMS")
file(WRITE ${CMAKE_BINARY_DIR}/release-files.txt "${release_list}\n")
install(FILES ${GUIDE_DIR}/README.txt ${GUIDE_DIR}/README-ja.txt ${GUIDE_DIR}/CHANGELOG.txt
        ${GUIDE_DIR}/LICENSE ${GUIDE_DIR}/host-example.c
        ${RELEASE_SOURCE_DIR}/sample-request.txt ${RELEASE_SOURCE_DIR}/sample-result.txt
        DESTINATION .)
install(FILES ${SOURCE_ARCHIVE} DESTINATION . OPTIONAL)
# Runs after the files above are in place: install rules run in the order they are declared,
# and the shipped files come from the subfolders added before this.
install(CODE "set(release_files \"${RELEASE_FILES}\")")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(sums "")
  # Over the files installed: the source archive is there only after a build that made it
  # (the package preset's), as its OPTIONAL install says.
  foreach(name ${release_files})
    if(EXISTS "${root}/${name}")
      file(SHA256 "${root}/${name}" hash)
      string(APPEND sums "${hash}  ${name}\n")
    endif()
  endforeach()
  file(WRITE "${root}/SHA256SUMS" "${sums}")
]])

set(RELEASE_ARCHIVE ${CMAKE_BINARY_DIR}/ranking-time-${PROJECT_VERSION}-win32${RELEASE_WORD_SUFFIX}.zip)
add_custom_target(release_archive
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -DSTAGE=${CMAKE_BINARY_DIR}/release-stage -DARCHIVE=${RELEASE_ARCHIVE}
          -DEPOCH=${RELEASE_EPOCH} "-DFILES=${RELEASE_FILES};SHA256SUMS"
          -P ${PROJECT_SOURCE_DIR}/cmake/make_archive.cmake
  BYPRODUCTS ${RELEASE_ARCHIVE} ${RELEASE_ARCHIVE}.sha256
  COMMENT "Packing ${RELEASE_ARCHIVE}"
  VERBATIM)
add_dependencies(release_archive ranking time time_import_libraries check source_archive plugin_x64)
