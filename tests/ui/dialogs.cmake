cvx_add_test(NAME ui_dialogs_tests LABEL "ui;gui"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_test.cpp
  LIBS corvanex_ui cvx_test_support_qt Qt5::Test)
target_include_directories(ui_dialogs_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
