# The watermark over the live path: local board -> LiveMng -> media player ->
# reader, with the text relayed back up to LiveMng.
cvx_add_test(NAME watermark_live_path_test LABEL watermark TIMEOUT 120 FIXTURE watermark_data
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_path_test.cpp
         
  LIBS corvanex_live corvanex_ui corvanex_media cvx_local_board Qt5::Core)
target_include_directories(watermark_live_path_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(watermark_live_path_test PRIVATE WATERMARK_DATA_DIR="${WATERMARK_DATA_DIR}")
