# Downloads: the pure rules (base64, installer names, progress), then the slots, their
# folders, the children and the update install on top of the web-view layer.
add_library(vesko_downloads_pure STATIC
  ${CMAKE_CURRENT_LIST_DIR}/decode_base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_progress.cpp)
target_include_directories(vesko_downloads_pure PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vesko_downloads_pure PUBLIC vesko_common nlohmann_json::nlohmann_json)

add_library(vesko_downloads STATIC
  ${CMAKE_CURRENT_LIST_DIR}/download_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_slots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_install.cpp)
target_link_libraries(vesko_downloads PUBLIC vesko_downloads_pure vesko_webview vesko_common
                      vesko_signin_shared PkgConfig::GLIB Threads::Threads)
