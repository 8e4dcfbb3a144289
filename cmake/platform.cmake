# SPDX-License-Identifier: MIT
# Which platform layer the build takes, and how its shipped binaries are linked.
if(WIN32)
  set(PLATFORM_NAME win32)
  # Shipped binaries are built for size, carry no C runtime and import only KERNEL32: under
  # Wine every further DLL adds to the start of each run. libgcc gives the one helper the
  # compiler calls: 64-bit division (the plug-in's fine clock). Calls push their arguments
  # rather than store them into a frame made ahead (a tenth of the code), and the stack is
  # kept to the 4-byte alignment that the 32-bit Windows ABI promises: a function that needs
  # more (SSE2's) aligns its own frame. So no frame needs the stack probe, which pushed
  # arguments can't have: a frame of 4000 bytes or more, which could step past the stack's
  # guard page, stops the build.
  # The programs are linked with link-time optimisation: across the layers' files the
  # compiler drops and merges what -Os within one file keeps (a tenth of the code). The
  # objects stay fat, so what links without it (the tests; the plug-in, whose exports list
  # the linker can't take with it) takes the same code.
  # (The 4-byte stack is the 32-bit ABI's; the 64-bit one keeps its own 16 bytes.)
  set(product_code -Os -mno-accumulate-outgoing-args -mno-stack-arg-probe)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND product_code -mpreferred-stack-boundary=2)
  endif()
  set(PRODUCT_COMPILE_OPTIONS ${product_code} -Werror=frame-larger-than=4000)
  set(PRODUCT_LINK_OPTIONS -nostdlib -s -Wl,--gc-sections)
  set(PROGRAM_COMPILE_OPTIONS -flto -ffat-lto-objects)
  set(PROGRAM_LINK_OPTIONS ${product_code} -flto)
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
  set(PROGRAM_COMPILE_OPTIONS)
  set(PROGRAM_LINK_OPTIONS)
  set(TEST_LINK_OPTIONS)
endif()
