# Shared part of the mingw-w64 toolchain files; BRUME_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${BRUME_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRUME_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRUME_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${BRUME_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${BRUME_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the mingw sysroot and from the prefix the third-party cross
# builds install into (BRUME_WINDOWS_DEPS, passed on the command line and kept in the cache).
set(BRUME_WINDOWS_DEPS "" CACHE PATH "Prefix of the third-party libraries cross-built for this target")
set(CMAKE_FIND_ROOT_PATH /usr/${BRUME_MINGW_TRIPLE} ${BRUME_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(BRUME_WINDOWS_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} "${BRUME_WINDOWS_DEPS}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# x86 hosts: every such CPU of the last twenty years has SSE2, and x87 arithmetic would round
# differently from the 64-bit build.
if(BRUME_MINGW_TRIPLE MATCHES "^i686")
    set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
    set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()

# Everything static: no MinGW runtime DLL (libgcc, libstdc++, winpthread) has to sit beside the
# module or the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
