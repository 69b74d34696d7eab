# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (GCC 12).
#
# Use with -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake and
# -DVELQUOR_WIN_PREFIX=<folder> naming the prefix that scripts/build-windows
# fills with the static libraries (libjpeg-turbo, libspng, libcurl with
# Schannel, cpp-httplib, nlohmann-json). find_package, find_library,
# find_path and pkg-config all look in that prefix and in the toolchain's own
# sysroot (static zlib), never in the build machine's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VELQUOR_MINGW x86_64-w64-mingw32)
# The -posix compilers: GCC 12's win32 thread model has no std::thread,
# std::mutex or std::condition_variable, and the unsuffixed names point at it.
set(CMAKE_C_COMPILER ${VELQUOR_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELQUOR_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELQUOR_MINGW}-windres)
set(CMAKE_AR /usr/bin/${VELQUOR_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${VELQUOR_MINGW}-ranlib CACHE FILEPATH "")

if(NOT VELQUOR_WIN_PREFIX AND DEFINED ENV{VELQUOR_WIN_PREFIX})
  set(VELQUOR_WIN_PREFIX $ENV{VELQUOR_WIN_PREFIX})
endif()
if(NOT VELQUOR_WIN_PREFIX)
  set(VELQUOR_WIN_PREFIX $ENV{HOME}/.cache/velquor-wincross/prefix)
endif()
set(VELQUOR_WIN_PREFIX ${VELQUOR_WIN_PREFIX} CACHE PATH "prefix holding the cross-built static libraries")
# try_compile projects get their own copy of the toolchain file; hand the
# prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELQUOR_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${VELQUOR_MINGW} ${VELQUOR_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config: the prefix's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${VELQUOR_WIN_PREFIX}/lib/pkgconfig:${VELQUOR_WIN_PREFIX}/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The prefix holds static archives only. The toolchain's zlib comes with an
# import library too (libz.dll.a, tying the exe to zlib1.dll), which CMake's
# Windows platform files prefer over libz.a: pin the archive.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${VELQUOR_MINGW}/lib/libz.a CACHE FILEPATH "static mingw zlib")
set(ZLIB_INCLUDE_DIR /usr/${VELQUOR_MINGW}/include CACHE PATH "mingw zlib headers")

# Windows 10 is the oldest target (BCryptHash). The libraries are linked
# statically, so their headers must not declare dllimport symbols: libcurl
# and libspng decide that by these two macros.
set(VELQUOR_WIN_DEFINES "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DCURL_STATICLIB -DSPNG_STATIC")
set(CMAKE_C_FLAGS_INIT "${VELQUOR_WIN_DEFINES}")
set(CMAKE_CXX_FLAGS_INIT "${VELQUOR_WIN_DEFINES}")
# Fully static: with only -static-libgcc/-static-libstdc++ the exe would
# still import libwinpthread-1.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Configure checks of the libraries that must run a test program do so
# under Wine.
find_program(VELQUOR_WINE wine)
if(VELQUOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELQUOR_WINE})
endif()
