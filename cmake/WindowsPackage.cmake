# tsrestore-VERSION-win64.zip with `cpack -G ZIP`: both programs (linked
# statically, nothing else needed on a Windows machine), their catalogs, Qt's
# translations with the qt.conf that points Qt at them, the README and the
# licence texts.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tsrestore)
set(CPACK_PACKAGE_VENDOR "The TsRestore developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tsrestore-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL cli)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME COPYRIGHT.txt COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows-notices.txt DESTINATION . RENAME NOTICES.txt COMPONENT cli)

if(TARGET tsrestore-gui)
  list(APPEND CPACK_COMPONENTS_ALL gui)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/qt-notice.txt DESTINATION . RENAME QT-NOTICE.txt COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/LGPL-3 DESTINATION . RENAME LGPL-3.0.txt COMPONENT gui)
  if(EXISTS ${TSR_QT_PREFIX}/licenses)
    install(DIRECTORY ${TSR_QT_PREFIX}/licenses/ DESTINATION licenses/qt COMPONENT gui)
  endif()
  # Qt's own texts (buttons of its boxes and dialogs), found through qt.conf
  file(GLOB qt_translations /usr/share/qt6/translations/qtbase_*.qm)
  if(NOT qt_translations)
    message(FATAL_ERROR "no Qt translations in /usr/share/qt6/translations (package qt6-translations-l10n)")
  endif()
  install(FILES ${qt_translations} DESTINATION translations COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/qt.conf DESTINATION . COMPONENT gui)
endif()
include(CPack)
