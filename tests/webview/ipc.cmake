# The argument reader of a command call, without a window.
add_executable(vesko_ipc_test ${CMAKE_CURRENT_LIST_DIR}/ipc_test.cpp)
target_link_libraries(vesko_ipc_test PRIVATE vesko_webview GTest::gtest_main)
gtest_discover_tests(vesko_ipc_test)
