# Label globs, remote origin patterns and the permission check.
add_executable(vesko_acl_test ${CMAKE_CURRENT_LIST_DIR}/acl_test.cpp)
target_link_libraries(vesko_acl_test PRIVATE vesko_acl GTest::gtest_main)
gtest_discover_tests(vesko_acl_test)
