# The shell core's pure logic: start address, locale choices, init script, own-page rule.
add_library(vesko_core_pure STATIC
  ${CMAKE_CURRENT_LIST_DIR}/start_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/init_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/own_page.cpp)
target_link_libraries(vesko_core_pure PUBLIC vesko_url vesko_common PkgConfig::GLIB)
