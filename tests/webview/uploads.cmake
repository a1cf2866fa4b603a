# The store of argument texts sent ahead of their calls, without a window.
add_executable(vesko_uploads_test ${CMAKE_CURRENT_LIST_DIR}/uploads_test.cpp)
target_link_libraries(vesko_uploads_test PRIVATE vesko_webview GTest::gtest_main)
gtest_discover_tests(vesko_uploads_test)
