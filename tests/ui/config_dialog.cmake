cvx_add_test(NAME ui_config_dialog_tests LABEL "ui;gui"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_dialog_test.cpp
  LIBS corvanex_ui Qt5::Test)
target_include_directories(ui_config_dialog_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tools/board_sim)
