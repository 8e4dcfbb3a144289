# SPDX-License-Identifier: MIT
# Which platform layer the build takes, and how its shipped binaries are linked.
if(WIN32)
  set(PLATFORM_NAME win32)
  # Shipped binaries are built for size, carry no C runtime and import only KERNEL32: under
  # Wine every further DLL adds to the start of each run. libgcc gives the one helper the
  # compiler calls: 64-bit division (the plug-in's fine clock). No frame needs the stack
  # probe: none holds 4 KiB.
  set(PRODUCT_COMPILE_OPTIONS -Os)
  set(PRODUCT_LINK_OPTIONS -nostdlib -s -Wl,--gc-sections)
  set(PRODUCT_LINK_LIBRARIES kernel32 gcc)
  # Test programs link their C++ runtime in, so that Wine needs none of its DLLs.
  set(TEST_LINK_OPTIONS -static)
else()
  set(PLATFORM_NAME posix)
  set(PRODUCT_COMPILE_OPTIONS)
  # Nothing of the C++ runtime is used, so no libstdc++ is needed at run time. Linked
  # statically, the program skips the dynamic loader, which would cost more than the update
  # itself; the sanitizers' runtime can only be linked dynamically.
  if(RANKING_FUZZ)
    set(PRODUCT_LINK_OPTIONS -Wl,--as-needed -Wl,--gc-sections)
  else()
    set(PRODUCT_LINK_OPTIONS -static -Wl,--gc-sections)
  endif()
  set(PRODUCT_LINK_LIBRARIES)
  set(TEST_LINK_OPTIONS)
endif()
