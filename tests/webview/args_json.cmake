# Argument text to JSON against the DOM parser, without a window.
add_executable(vesko_args_json_test ${CMAKE_CURRENT_LIST_DIR}/args_json_test.cpp)
target_link_libraries(vesko_args_json_test PRIVATE vesko_args_json GTest::gtest_main)
gtest_discover_tests(vesko_args_json_test)
