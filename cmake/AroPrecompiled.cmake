# Precompiled headers: the standard library, Qt Widgets, GoogleTest and
# cpp-httplib are most of what every translation unit parses.
#
# <utility> comes first in each set: Boost 1.74's asio needs it first under
# C++20 with g++ 12. Targets without precompiled headers get it as a forced
# include instead; a target with them must not (a forced include before the
# precompiled one keeps the compiler from using it), which the ARO_PCH
# property tells the top-level compile options.

set(ARO_PCH_STD
  <utility> <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <thread> <unordered_map> <vector>)
set(ARO_PCH_QT
  <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QMap> <QtCore/QFile>
  <QtCore/QTimer> <QtGui/QImage> <QtGui/QPixmap> <QtGui/QFont> <QtGui/QPainter>
  <QtGui/QtEvents> <QtWidgets/QWidget> <QtWidgets/QFrame> <QtWidgets/QPushButton>
  <QtWidgets/QLabel> <QtWidgets/QDialog> <QtWidgets/QApplication>)
set(ARO_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# Gives TARGET its own precompiled headers.
#   aro_precompile(aro_gui HEADERS ${ARO_PCH_STD} ${ARO_PCH_QT})
function(aro_precompile target)
  # The fuzz build (clang, instrumented) keeps plain includes.
  if(ARO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(P "" "" "HEADERS" ${ARGN})
  target_precompile_headers(${target} PRIVATE ${P_HEADERS})
  set_target_properties(${target} PROPERTIES ARO_PCH ON)
endfunction()

# Lets TARGET use the precompiled headers of DONOR, whose compile flags it
# must share. Test programs are compiled as position-independent code like
# their donor library (a -fpie build cannot use a -fpic header).
function(aro_reuse_precompiled target donor)
  if(ARO_FUZZ)
    return()
  endif()
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor} ARO_PCH ON)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
endfunction()
