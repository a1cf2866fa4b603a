#include "src/main/update_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "src/main/download_folder.h"
#include "tests/main/scratch_env.h"

namespace {

namespace fs = std::filesystem;
using namespace vesko::shell;
using vesko::test::read_file;
using vesko::test::ScratchEnv;
using vesko::test::write_file;

// A stand-in installer: records how it was started, one line per argument, then its mode.
constexpr char kFakeInstaller[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$VESKO_TEST_RECORD.tmp\"\n"
    "mv \"$VESKO_TEST_RECORD.tmp\" \"$VESKO_TEST_RECORD\"\n";

class UpdateInstall : public ::testing::Test {
 public:
  UpdateInstall() {
    record_ = env_.root() / "record";
    env_.set("VESKO_TEST_RECORD", record_.string());
    env_.stand_in("xdg-open", kFakeInstaller);
  }

  // A finished download of `content` under `name`, as begin and chunks leave it.
  fs::path download(const std::string& name, const std::string& content, std::uint64_t total = 0) {
    auto folder = open_download_folder(kUpdateFolder);
    auto path = create_download_file(*folder, name);
    write_file(*path, content);
    **slot_.lock() = DownloadSlot{*path, total, content.size()};
    return *path;
  }

  std::string wait_record() {
    for (int i = 0; i < 500 && !fs::exists(record_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(record_);
  }

  std::expected<std::string, std::string> install() {
    return install_update(slot_, [this] { ++started_; });
  }

  ScratchEnv env_;
  fs::path record_;
  UpdateSlot slot_;
  int started_ = 0;
};

TEST_F(UpdateInstall, EachKindStartsItsWay) {
  const struct {
    const char* why;
    std::string name;
    bool make_executable;
    std::string record;  // the child's arguments, one a line
  } rows[] = {
      {"a Windows installer in capitals runs with its switches", "SETUP.EXE", true,
       "/S\n/UPDATE\n/R\n"},
      {"an msi the same", "setup.msi", true, "/S\n/UPDATE\n/R\n"},
      {"an AppImage is made executable and runs bare", "Vesko-2.0.AppImage", false, "\n"},
      {"a Debian package goes to xdg-open", "vesko.deb", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    fs::remove(record_);
    slot_.installer_started = false;
    fs::path path = download(row.name, kFakeInstaller);
    if (row.make_executable) chmod(path.c_str(), 0700);
    auto got = install();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, path.string());
    std::string want = row.name.ends_with(".deb") ? path.string() + "\n" : row.record;
    EXPECT_EQ(wait_record(), want);
    if (row.name.ends_with(".AppImage")) {
      EXPECT_EQ(fs::status(path).permissions(), fs::perms(0755));
    }
    EXPECT_TRUE(slot_.installer_started);
    EXPECT_EQ((**slot_.lock()).path, path) << "the slot keeps its download";
    EXPECT_TRUE(fs::exists(path)) << "the download stays";
  }
  EXPECT_EQ(started_, 4);
}

TEST_F(UpdateInstall, RefusalsStartNothing) {
  const struct {
    const char* why;
    void (*prepare)(UpdateInstall&);
    std::string error;
  } rows[] = {
      {"no download", [](UpdateInstall&) {}, "no download in progress"},
      {"the file was deleted",
       [](UpdateInstall& t) { fs::remove(t.download("a.AppImage", kFakeInstaller)); },
       "incomplete download"},
      {"an empty file", [](UpdateInstall& t) { t.download("a.AppImage", ""); },
       "incomplete download"},
      {"fewer bytes on disk than received",
       [](UpdateInstall& t) {
         t.download("a.AppImage", kFakeInstaller);
         (*t.slot_.lock())->received += 1;
       },
       "incomplete download"},
      {"a total that was never reached",
       [](UpdateInstall& t) { t.download("a.AppImage", std::string(100, 'x'), 120); },
       "size mismatch"},
      {"a link in place of the download",
       [](UpdateInstall& t) {
         fs::path p = t.download("a.AppImage", kFakeInstaller);
         write_file(t.env_.root() / "other", kFakeInstaller);
         fs::remove(p);
         fs::create_symlink(t.env_.root() / "other", p);
       },
       "incomplete download"},
      {"a Windows installer that can't run here",
       [](UpdateInstall& t) { t.download("setup.exe", kFakeInstaller); },
       "Failed to start installer: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    **slot_.lock() = DownloadSlot{};
    row.prepare(*this);
    DownloadSlot before = **slot_.lock();
    auto got = install();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with(row.error)) << got.error();
    DownloadSlot after = **slot_.lock();
    EXPECT_EQ(after.path, before.path);
    EXPECT_EQ(after.received, before.received);
  }
  EXPECT_EQ(started_, 0);
  EXPECT_FALSE(slot_.installer_started);
}

TEST_F(UpdateInstall, StartErrorNamesTheInstaller) {
  fs::path path = download("setup.exe", kFakeInstaller);  // mode 0600: not executable
  auto got = install();
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find(path.string()), std::string::npos) << got.error();
  EXPECT_EQ(got.error().find("/proc/self/fd"), std::string::npos) << got.error();
}

TEST_F(UpdateInstall, ASecondInstallStartsNothing) {
  download("a.AppImage", kFakeInstaller, sizeof kFakeInstaller - 1);
  ASSERT_TRUE(install());
  EXPECT_EQ(wait_record(), "\n");
  fs::remove(record_);
  using Answer = std::expected<std::string, std::string>;
  EXPECT_EQ(install(), Answer(std::unexpected("update installer already started")));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_EQ(started_, 1);
}

TEST_F(UpdateInstall, ThePoisonedSlot) {
  download("a.AppImage", kFakeInstaller);
  try {
    auto held = slot_.lock();
    throw 1;
  } catch (int) {
  }
  using Answer = std::expected<std::string, std::string>;
  EXPECT_EQ(install(), Answer(std::unexpected("state poisoned")));
}

}  // namespace

namespace {

TEST(UpdateExitThread, EndsTheProcessItselfWhenTheLoopIsGone) {
  // No loop runs here, as after the last window has closed: the exit request can't be
  // delivered, and the thread ends the process with code 0 on its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // earlier tests leave threads behind
  wv::Application app(wv::AppConfig{}, nullptr, nullptr);
  EXPECT_EXIT(
      {
        std::thread([&app] { update_exit_thread_body(app); }).join();
        std::_Exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
