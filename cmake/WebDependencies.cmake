# The WebAssembly build's third-party libraries: Debian's sources built with Emscripten by
# scripts/build-web-deps into prefixes outside the checkout. `make web` writes their list to
# ARSTAGE_WEB_DEPS_LIST (one prefix a line); the targets keep the desktop build's names, so
# the folders' build files are the same for both.
set(ARSTAGE_WEB_DEPS_LIST "${CMAKE_SOURCE_DIR}/build/web-deps.txt" CACHE FILEPATH
  "List of the web build's library prefixes, written by scripts/build-web-deps --print-prefixes")
if(NOT EXISTS "${ARSTAGE_WEB_DEPS_LIST}")
  message(FATAL_ERROR "No ${ARSTAGE_WEB_DEPS_LIST}: build the web libraries first (make web)")
endif()
file(STRINGS "${ARSTAGE_WEB_DEPS_LIST}" ARSTAGE_WEB_PREFIXES)
# Emscripten's toolchain searches only below its roots: each prefix becomes one.
list(APPEND CMAKE_FIND_ROOT_PATH ${ARSTAGE_WEB_PREFIXES})
list(APPEND CMAKE_PREFIX_PATH ${ARSTAGE_WEB_PREFIXES})
set(pkgconfig_dirs "")
foreach(prefix ${ARSTAGE_WEB_PREFIXES})
  list(APPEND pkgconfig_dirs "${prefix}/lib/pkgconfig" "${prefix}/share/pkgconfig")
endforeach()
list(JOIN pkgconfig_dirs ":" pkgconfig_path)
# Only the web prefixes: the machine's own .pc files describe libraries for another processor.
set(ENV{PKG_CONFIG_LIBDIR} "${pkgconfig_path}")
set(ENV{PKG_CONFIG_PATH} "")

# Every object joins a threaded program (the worker pool's threads are Web Workers), and
# the player catches exceptions thrown inside the libraries.
add_compile_options(-pthread -fexceptions)
add_link_options(-pthread -fexceptions)
# The engine's routines hand over from one coroutine to the next by a tail call (symmetric
# transfer), which clang 14 emits for WebAssembly only with the tail-call feature (in
# Chrome and Edge from 112, Firefox from 121, Safari from 18.2).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-mtail-call>)
add_link_options(-mtail-call)
# What the toolchain's C++ library lacks (src/platform/web/compat); clang 14 warns that
# the coroutines it maps to will move, which is the library's business, not ours.
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/src/platform/web/compat)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-experimental-coroutine>)

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json 3.11 CONFIG REQUIRED)
find_package(simdjson CONFIG REQUIRED)
find_package(libzip 1.7 CONFIG REQUIRED)
find_package(ZXing 1.4 CONFIG REQUIRED)
find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc features2d flann calib3d video)
find_package(PkgConfig REQUIRED)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

# CLI11 (the player's command line) is headers only and has no code for a processor: the
# machine's copy (Debian's libcli11-dev) serves the browser build too. Its folder alone is
# copied, so no other header of the machine's comes onto the web build's include path.
if(NOT EXISTS /usr/include/CLI/CLI.hpp)
  message(FATAL_ERROR "No /usr/include/CLI/CLI.hpp: install libcli11-dev (scripts/install-deps)")
endif()
file(COPY /usr/include/CLI DESTINATION ${CMAKE_BINARY_DIR}/third-party/include)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third-party/include)
