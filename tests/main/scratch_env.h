#pragma once
// A fresh TMPDIR and HOME for one test, removed afterwards with everything in it.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesko::test {

inline std::string read_file(const std::filesystem::path& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    fclose(f);
  }
  return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline void write_executable(const std::filesystem::path& path, const std::string& script) {
  write_file(path, script);
  std::filesystem::permissions(path, std::filesystem::perms(0755));
}

class ScratchEnv {
 public:
  ScratchEnv() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "scratch.XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    std::filesystem::create_directories(root_ / "tmp");
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "bin");
    save("TMPDIR");
    save("HOME");
    save("PATH");
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    const char* path = getenv("PATH");
    setenv("PATH", ((root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }
  ~ScratchEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchEnv(const ScratchEnv&) = delete;
  ScratchEnv& operator=(const ScratchEnv&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path bin() const { return root_ / "bin"; }

  // A program `name` first on PATH (a stand-in for a tool that would change the machine).
  void stand_in(const std::string& name, const std::string& script) const {
    write_executable(bin() / name, script);
  }
  // A variable for this test only.
  void set(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  void save(const std::string& name) {
    const char* v = getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vesko::test
