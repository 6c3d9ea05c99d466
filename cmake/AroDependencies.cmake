# Every third-party package the project uses, found once for all targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Boost 1.74 CONFIG REQUIRED COMPONENTS system thread filesystem date_time program_options random)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(EXPAT REQUIRED)
find_package(ZLIB REQUIRED)
find_package(jsoncpp CONFIG REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# Name look-ups (common/net/name_lookup), on the caller's thread.
pkg_check_modules(CARES REQUIRED IMPORTED_TARGET libcares)
# Voice capture (the PulseAudio simple API; works on PipeWire too).
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
# Remembered passwords (the desktop's Secret Service).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# The works database (the C library, one connection shared by every thread).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)

# The heavier packages are looked up lazily by the components that need them,
# through aro_find_media() and aro_find_qt(), so a library-only build stays quick.
macro(aro_find_media)
  if(NOT TARGET PkgConfig::FFMPEG)
    pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
      libavcodec libavformat libavfilter libavutil libswscale libswresample)
  endif()
  # The device library is loaded by the engine when first needed; only the
  # encoder benchmark links it.
  if(NOT TARGET PkgConfig::FFMPEG_DEVICE)
    pkg_check_modules(FFMPEG_DEVICE REQUIRED IMPORTED_TARGET GLOBAL libavdevice)
  endif()
  if(NOT TARGET OpenCV::min)
    # Debian's core/imgproc packages ship neither a .pc nor a CMake config.
    find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
    find_library(OpenCV_core_LIB opencv_core REQUIRED)
    find_library(OpenCV_imgproc_LIB opencv_imgproc REQUIRED)
    add_library(OpenCV::min INTERFACE IMPORTED GLOBAL)
    target_include_directories(OpenCV::min INTERFACE ${OpenCV_INCLUDE_DIR})
    target_link_libraries(OpenCV::min INTERFACE ${OpenCV_imgproc_LIB} ${OpenCV_core_LIB})
  endif()
  if(NOT TARGET SDL::SDL)
    find_package(SDL 1.2 REQUIRED)
  endif()
endmacro()

macro(aro_find_qt)
  if(NOT TARGET Qt5::Widgets)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Sql Network DBus)
  endif()
endmacro()
