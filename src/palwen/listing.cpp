#include "src/palwen/listing.h"

#include <dirent.h>

#include <memory>
#include <string_view>

#include "src/main/download_slots.h"
#include "src/palwen/install.h"
#include "src/palwen/listing_rules.h"

namespace vesko::palwen {
namespace {

struct DirClose {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

wv::Json palwen_list_installed() {
  wv::Json list = wv::Json::array();
  auto folder = install_folder();
  if (!folder) return list;
  std::unique_ptr<DIR, DirClose> dir(opendir(folder->c_str()));
  if (!dir) return list;
  // readdir answers null both at the end and on an error: either ends the list.
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    std::string name = shell::path_text(raw);
    if (!is_listed_name(name)) continue;
    wv::Json item = wv::Json::object();
    item["key"] = name;
    item["name"] = listing_name(name);
    item["version"] = listing_version(name);
    item["location"] = shell::path_text(*folder / std::string(raw));
    list.push_back(std::move(item));
  }
  return list;
}

wv::CommandResult palwen_installed(wv::Application& app, const wv::Invoke&) {
  return app.runtime().block_on([] { return palwen_list_installed(); });
}

}  // namespace vesko::palwen
