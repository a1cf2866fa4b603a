# The download slots, their folders, the page's base64 and the update install, against real
# files and real child processes in a fresh TMPDIR and HOME per test.
add_executable(downloads_tests
  ${CMAKE_CURRENT_LIST_DIR}/decode_base64_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_name_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_progress_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_slots_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_install_test.cpp)
target_link_libraries(downloads_tests PRIVATE vesko_downloads GTest::gtest_main)
gtest_discover_tests(downloads_tests)
