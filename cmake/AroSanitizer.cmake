# The sanitizer build's run-time defaults, compiled into every test program
# (aro_test adds ARO_SANITIZER_DEFAULTS_SOURCE), so the suppression file
# applies however a test program is started, test discovery included.
set(ARO_LSAN_SUPPRESSIONS_FILE ${CMAKE_CURRENT_LIST_DIR}/sanitizer/lsan.supp)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${ARO_LSAN_SUPPRESSIONS_FILE} ${CMAKE_CURRENT_LIST_DIR}/sanitizer/defaults.cpp.in)
file(READ ${ARO_LSAN_SUPPRESSIONS_FILE} ARO_LSAN_SUPPRESSIONS)
set(ARO_SANITIZER_DEFAULTS_SOURCE ${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sanitizer/defaults.cpp.in ${ARO_SANITIZER_DEFAULTS_SOURCE}
  @ONLY)
