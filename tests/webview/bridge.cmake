# The page bridge under a real WebKitGTK window on a private Xvfb display: one application run
# per test process, each with fresh HOME and XDG folders.
add_executable(vesko_bridge_test ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp)
target_link_libraries(vesko_bridge_test PRIVATE vesko_webview GTest::gtest)
set_target_properties(vesko_bridge_test PROPERTIES CROSSCOMPILING_EMULATOR
                                                   ${CMAKE_CURRENT_LIST_DIR}/in_display.sh)
# Opening and closing 200 windows takes a minute or two on a loaded machine.
set(slow_bridge_tests "BridgeLoad.TwoHundredWindows*")
gtest_discover_tests(vesko_bridge_test TEST_FILTER "-${slow_bridge_tests}"
                     PROPERTIES TIMEOUT 120 LABELS webview-window)
gtest_discover_tests(vesko_bridge_test TEST_FILTER "${slow_bridge_tests}"
                     PROPERTIES TIMEOUT 400 LABELS webview-window)
