# The URL parser, checked field by field against Node's built-in URL on a table of inputs: always
# against url_expected.json (recorded by url_reference.mjs under Node 20; regenerate it as that
# script's header says), and against the node on PATH when there is one.
add_executable(url_test ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp)
target_link_libraries(url_test PRIVATE vesko_url GTest::gtest_main nlohmann_json::nlohmann_json)
target_compile_definitions(
  url_test PRIVATE URL_TEST_CASES="${CMAKE_CURRENT_LIST_DIR}/url_cases.txt"
                   URL_TEST_EXPECTED="${CMAKE_CURRENT_LIST_DIR}/url_expected.json"
                   URL_TEST_REFERENCE="${CMAKE_CURRENT_LIST_DIR}/url_reference.mjs")
gtest_discover_tests(url_test)
