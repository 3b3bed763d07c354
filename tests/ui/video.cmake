# The OpenGL renderer and the video area in a real window (Xvfb, Mesa).
cvx_add_test(NAME ui_video_tests LABEL "ui;gui" TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_test_util.h
          ${CMAKE_CURRENT_LIST_DIR}/video_widget_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/video_view_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/video_test_main.cpp
  LIBS corvanex_ui Qt5::Test)
target_include_directories(ui_video_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
cvx_copy_shaders(ui_video_tests)
# The readout on a scaled display.
add_test(NAME ui_video_scaled_readout COMMAND ui_video_tests --gtest_filter=Renderer.ReadoutOnAScaledDisplay)
set_tests_properties(ui_video_scaled_readout PROPERTIES ENVIRONMENT "QT_SCALE_FACTOR=1.5" LABELS "ui;gui" TIMEOUT 60)
