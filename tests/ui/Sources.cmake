# The window's test files, for its suite on Linux (tests/CMakeLists.txt) and
# under Wine (tests/windows/CMakeLists.txt).
set(TSR_UI_TEST_SOURCES
  DialogsGermanTest.cpp
  DialogsPasswordTest.cpp
  DialogsTimeCompareDetailTest.cpp
  EngineThreadTest.cpp
  MainFormBrowseTest.cpp
  MainFormShowsTest.cpp
  MainFormTest.cpp
  MessageBoxesTest.cpp
  ShellDirDialogTest.cpp
  ShellZipModelTest.cpp
  StartupLanguageTest.cpp
  UiTestSupport.cpp
)
