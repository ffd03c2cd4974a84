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
# the project's licence, from the build machine's copy of the GPL until the
# source carries its own
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE-GPL-3.txt COMPONENT cli)
else()
  install(FILES /usr/share/common-licenses/GPL-3 DESTINATION . RENAME LICENSE-GPL-3.txt COMPONENT cli)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt DESTINATION . COMPONENT cli)

if(TARGET tsrestore-gui)
  list(APPEND CPACK_COMPONENTS_ALL gui)
  install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION . RENAME LICENSE-LGPL-3.txt COMPONENT gui)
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
