# The page bridge under a real WebKitGTK window on a private Xvfb display: one application run
# per test process, each with fresh HOME and XDG folders.
add_executable(vesko_bridge_test ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp)
target_link_libraries(vesko_bridge_test PRIVATE vesko_webview GTest::gtest)
set_target_properties(vesko_bridge_test PROPERTIES CROSSCOMPILING_EMULATOR
                                                   ${CMAKE_CURRENT_LIST_DIR}/in_display.sh)
gtest_discover_tests(vesko_bridge_test PROPERTIES TIMEOUT 120 LABELS webview-window)
