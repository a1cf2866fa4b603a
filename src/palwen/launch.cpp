#include "src/palwen/launch.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/glib_ptr.h"
#include "common/unicode_text.h"
#include "src/main/child_process.h"
#include "src/main/download_slots.h"

namespace vesko::palwen {

bool names_vesko_program(std::string_view path) {
  GCharPtr lower(g_utf8_strdown(replace_invalid_utf8(path).c_str(), -1));
  std::string_view text = lower.get();
  return text.find("vesko") != std::string_view::npos ||
         text.find("\u0648\u0633\u06a9\u0648") != std::string_view::npos;
}

std::expected<std::filesystem::path, std::string> launch_target(std::string_view path) {
  while (path.starts_with('"')) path.remove_prefix(1);
  while (path.ends_with('"')) path.remove_suffix(1);
  if (!names_vesko_program(path)) return std::unexpected(kNotVeskoProgram);
  // A relative path would name whatever lies under the shell's working folder.
  if (!path.starts_with('/')) return std::unexpected(kNotVeskoProgram);
  std::string given(path);
  std::unique_ptr<char, decltype(&std::free)> real(realpath(given.c_str(), nullptr), &std::free);
  if (!real) return std::unexpected(kNotInstalled);
  // A link named for Vesko may lead anywhere: the name must hold for the file that runs.
  if (!names_vesko_program(real.get())) return std::unexpected(kNotVeskoProgram);
  struct stat st {};
  if (stat(real.get(), &st) != 0) return std::unexpected(kNotInstalled);
  if (!S_ISREG(st.st_mode) || access(real.get(), X_OK) != 0) {
    return std::unexpected(kNotVeskoProgram);
  }
  return std::filesystem::path(real.get());
}

std::expected<void, std::string> launch_program(std::string_view path) {
  auto target = launch_target(path);
  if (!target) return std::unexpected(target.error());
  shell::ChildSpec child;
  child.argv = {target->string()};
  return shell::spawn_detached(child);
}

wv::CommandResult palwen_launch(wv::Application&, const wv::Invoke& call) {
  auto path = wv::ArgReader(call).string("path");
  if (!path) return std::unexpected(path.error());
  if (auto launched = launch_program(*path); !launched) return std::unexpected(launched.error());
  return nullptr;
}

}  // namespace vesko::palwen
