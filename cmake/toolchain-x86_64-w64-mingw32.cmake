# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows (the plug-in alone) with mingw-w64; tests run under 64-bit
# Wine, in a 64-bit prefix of wine-run's own.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR env RANKING_WINE_ARCH=win64 ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
