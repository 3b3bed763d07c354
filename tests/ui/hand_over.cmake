# The frame hand-over (VideoWidgetController) as the media pipeline's sink.
cvx_add_test(NAME ui_hand_over_tests LABEL "ui;gui" TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hand_over_test.cpp
  LIBS corvanex_ui Qt5::Widgets)
