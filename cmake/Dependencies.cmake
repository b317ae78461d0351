# Every third-party library comes from Debian's packages (scripts/install-deps); the
# WebAssembly build's are built from Debian's sources (cmake/WebDependencies.cmake).
if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/WebDependencies.cmake)
  return()
endif()
find_package(Threads REQUIRED)
find_package(CURL 7.88 REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(nlohmann_json 3.11 CONFIG REQUIRED)
find_package(simdjson CONFIG REQUIRED)
find_package(libzip 1.7 CONFIG REQUIRED)
find_package(tinyobjloader CONFIG REQUIRED)
find_package(TinyGLTF 2.7 CONFIG REQUIRED)
find_package(ZXing 1.4 CONFIG REQUIRED)
# Only the modules the tracker computes with: OpenCV's image codecs and video I/O would
# bring GDAL, database clients, HDF5 and GStreamer into every program (pictures are decoded
# with libpng/libjpeg, video and cameras read with FFmpeg: src/platform/vision).
find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc features2d flann calib3d video)
find_package(CLI11 2.1 CONFIG REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS EGL OpenGL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG  REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil libswresample
                  libavdevice)
pkg_check_modules(PNG     REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(JPEG    REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP    REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(STB     REQUIRED IMPORTED_TARGET stb)
# Debian's cpp-httplib is compiled with OpenSSL: its pkg-config flags must be used,
# otherwise the class layout differs between our code and the library.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(GLESV2  REQUIRED IMPORTED_TARGET glesv2)

# The stubs of the libraries loaded on first call are assembly (cmake/LazyLibraries.cmake).
enable_language(ASM)
include(${CMAKE_CURRENT_LIST_DIR}/LazyLibraries.cmake)
