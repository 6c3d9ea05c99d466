# The translations compiled into the window plug-in's resources: its own
# catalogue for the context menu of text fields (":/widgets.qm") and Qt's
# Simplified Chinese catalogue (":/qt_zh_CN.qm" with the catalogues it
# names), when the system has it. Produces ARO_GUI_TRANSLATIONS_QRC.
set(_ts ${CMAKE_CURRENT_LIST_DIR}/widgets.ts)
set(_out ${CMAKE_CURRENT_BINARY_DIR}/translations)
file(MAKE_DIRECTORY ${_out})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ts})

find_program(ARO_LRELEASE NAMES lrelease lrelease-qt5 PATHS /usr/lib/qt5/bin /usr/lib/x86_64-linux-gnu/qt5/bin)
set(_entries "")
if(ARO_LRELEASE)
  # Written aside and copied only when it changed: a new time stamp on every
  # configure would rebuild the resources and relink everything with them.
  execute_process(COMMAND ${ARO_LRELEASE} -silent ${_ts} -qm ${_out}/widgets.qm.new
    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
  if(_rc EQUAL 0 AND EXISTS ${_out}/widgets.qm.new)
    configure_file(${_out}/widgets.qm.new ${_out}/widgets.qm COPYONLY)
  endif()
  if(_rc EQUAL 0 AND EXISTS ${_out}/widgets.qm)
    string(APPEND _entries "    <file alias=\"widgets.qm\">${_out}/widgets.qm</file>\n")
  endif()
endif()
if(NOT _entries)
  message(WARNING "lrelease not found: the plug-in's own translation is left out")
endif()

set(_qt_dir /usr/share/qt5/translations)
if(EXISTS ${_qt_dir}/qt_zh_CN.qm)
  foreach(_qm qt_zh_CN qtbase_zh_CN qtscript_zh_CN qtmultimedia_zh_CN qtxmlpatterns_zh_CN)
    if(EXISTS ${_qt_dir}/${_qm}.qm)
      string(APPEND _entries "    <file alias=\"${_qm}.qm\">${_qt_dir}/${_qm}.qm</file>\n")
    endif()
  endforeach()
else()
  message(WARNING "Qt's zh_CN catalogue not found (qttranslations5-l10n): left out")
endif()

set(ARO_GUI_TRANSLATIONS_QRC ${_out}/gui_translations.qrc)
file(WRITE ${ARO_GUI_TRANSLATIONS_QRC}.in "<RCC>\n  <qresource prefix=\"/\">\n${_entries}  </qresource>\n</RCC>\n")
configure_file(${ARO_GUI_TRANSLATIONS_QRC}.in ${ARO_GUI_TRANSLATIONS_QRC} COPYONLY)
