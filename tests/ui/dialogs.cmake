cvx_add_test(NAME ui_dialogs_tests LABEL "ui;gui"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/DialogResponder.cpp
  LIBS corvanex_ui Qt5::Test)
target_include_directories(ui_dialogs_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
