# tsrestore-VERSION-win64.zip with `cpack -G ZIP`: the program alone (it is
# linked statically), the README and the licence texts beside it.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tsrestore)
set(CPACK_PACKAGE_VENDOR "TsRestore developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tsrestore-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL cli)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT cli)
include(CPack)
