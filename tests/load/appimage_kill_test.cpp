// The AppImage install SIGKILLed at random points, 100 times: the installed file is always the
// whole old version or the whole new one, never partial.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tests/shared-signin/test_support.h"

extern char** environ;

namespace vesko::palwen {
namespace {

constexpr std::size_t kSize = 8 << 20;  // long enough to copy that kills land mid-copy

// Version `v` of the program: every byte is `v`.
void write_version(const std::filesystem::path& file, char v) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(kSize, v);
}

// The version a whole file holds, or -1 when it is partial or mixed.
int version_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string content(kSize + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (static_cast<std::size_t>(in.gcount()) != kSize) return -1;
  content.resize(kSize);
  if (std::memcmp(content.data(), content.data() + 1, kSize - 1) != 0) return -1;
  return static_cast<unsigned char>(content[0]);
}

TEST(AppImageKill, KilledInstallLeavesTheOldVersionOrTheNew) {
  signin::test::TempDir dir;
  const auto home = dir / "home";
  const auto target = home / "Applications" / "Tool.AppImage";
  std::filesystem::create_directories(target.parent_path());
  write_version(target, 1);
  std::string home_env = "HOME=" + home.string();
  std::vector<char*> env = {home_env.data()};
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "HOME=") env.push_back(*e);
  env.push_back(nullptr);

  std::mt19937 random(777);
  int old_kept = 0, new_installed = 0, temporaries = 0;
  int installed = 1;
  for (int kill = 0; kill < 100; ++kill) {
    const char next = static_cast<char>(installed % 200 + 2);
    std::string download = (dir / "download" / "Tool.AppImage").string();
    std::filesystem::create_directories(dir / "download");
    write_version(download, next);
    std::string program = VESKO_APPIMAGE_CHILD;
    char* argv[] = {program.data(), download.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, env.data()), 0);
    // Once the copy has begun (its temporary file shows), at a random point of the copy or
    // after it.
    auto copying = [&] {
      for (const auto& e : std::filesystem::directory_iterator(target.parent_path()))
        if (e.path() != target) return true;
      return false;
    };
    auto ended = [&] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == pid;
    };
    for (int i = 0; i < 20000 && !copying() && !ended(); ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the install failed";
    }

    const int on_disk = version_of(target);
    ASSERT_TRUE(on_disk == installed || on_disk == next)
        << "kill " << kill << ": the installed file is partial or of another version";
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    if (on_disk == next) {
      EXPECT_EQ(st.st_mode & 07777, 0755u) << "kill " << kill;
      ++new_installed;
      installed = next;
    } else {
      ++old_kept;
    }
    // A killed copy leaves its hidden temporary file beside the target; counted and cleared
    // here so that the test does not fill the disk.
    for (const auto& e : std::filesystem::directory_iterator(target.parent_path())) {
      if (e.path() != target) {
        ++temporaries;
        std::filesystem::remove(e.path());
      }
    }
  }
  std::printf(
      "[ appimage ] 100 kills: %d kept the old version, %d installed the new, %d "
      "temporary files left\n",
      old_kept, new_installed, temporaries);
  EXPECT_GT(temporaries, 0) << "no kill landed mid-copy: the test proved little";
}

}  // namespace
}  // namespace vesko::palwen
