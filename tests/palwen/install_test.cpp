#include "src/palwen/install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "src/main/download_folder.h"
#include "src/palwen/listing.h"
#include "tests/main/scratch_env.h"

namespace {

namespace fs = std::filesystem;
using namespace vesko::palwen;
using vesko::shell::DownloadSlot;
using vesko::test::read_file;
using vesko::test::ScratchEnv;
using vesko::test::write_file;

// pkexec stand-in: records its arguments, one a line, and exits with $VESKO_TEST_EXIT (or is
// killed by a signal when that is "kill").
constexpr char kPkexec[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$VESKO_TEST_RECORD\"\n"
    "[ \"$VESKO_TEST_EXIT\" = kill ] && kill -9 $$\n"
    "exit \"$VESKO_TEST_EXIT\"\n";

class PalwenInstall : public ::testing::Test {
 public:
  PalwenInstall() {
    env_.stand_in("pkexec", kPkexec);
    env_.set("VESKO_TEST_RECORD", (env_.root() / "record").string());
    env_.set("VESKO_TEST_EXIT", "0");
    const char* path = getenv("PATH");
    path_ = path ? path : "";
  }

  fs::path download(const std::string& name, const std::string& content, std::uint64_t total = 0,
                    std::uint64_t received_extra = 0) {
    auto folder = vesko::shell::open_download_folder(vesko::shell::kPalwenFolder);
    auto path = vesko::shell::create_download_file(*folder, name);
    write_file(*path, content);
    **slot_.lock() = DownloadSlot{*path, total, content.size() + received_extra};
    return *path;
  }
  wv::CommandResult install(const std::string& kind = "") {
    auto taken = take_download(slot_);
    if (!taken) return std::unexpected(taken.error());
    return palwen_install_package(std::move(*taken), kind);
  }
  fs::path apps() const { return env_.home() / "Applications"; }

  ScratchEnv env_;
  std::string path_;  // with the stand-ins first
  vesko::shell::PalwenSlot slot_;
};

TEST_F(PalwenInstall, AppImageIsCopiedExecutableAndTheDownloadGoes) {
  fs::path dl = download("Vesko-Maps-2.4.1.AppImage", "ELF");
  auto got = install();
  ASSERT_TRUE(got) << got.error();
  fs::path target = apps() / "Vesko-Maps-2.4.1.AppImage";
  EXPECT_EQ(got->dump(), R"({"exit":0,"path":")" + target.string() + R"("})");
  EXPECT_EQ(read_file(target), "ELF");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(dl));
  EXPECT_FALSE((**slot_.lock()).path);
  EXPECT_EQ(install(), wv::CommandResult(std::unexpected("no download in progress")));
  EXPECT_EQ(std::distance(fs::directory_iterator(apps()), {}), 1) << "no temporary file left";
}

TEST_F(PalwenInstall, AReplacedAppImageKeepsTheOldFileForItsReaders) {
  download("Tool.AppImage", "old version");
  ASSERT_TRUE(install());
  FILE* running = fopen((apps() / "Tool.AppImage").c_str(), "rb");  // a running copy holds it
  ASSERT_TRUE(running);
  download("Tool.AppImage", "new");
  ASSERT_TRUE(install());
  EXPECT_EQ(read_file(apps() / "Tool.AppImage"), "new");
  char buf[32] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, running), 11u);
  EXPECT_EQ(std::string(buf), "old version");
  fclose(running);
}

TEST_F(PalwenInstall, TheKindMakesAnyNameAnAppImage) {
  download("setup.exe", "x");
  auto got = install("APPIMAGE");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(fs::status(apps() / "setup.exe").permissions(), fs::perms(0755));
  EXPECT_EQ(palwen_list_installed(), wv::Json::array()) << "not listed: no .appimage name";
}

TEST_F(PalwenInstall, DebianPackageGoesToPkexecAndItsStatusIsTheAnswer) {
  const struct {
    const char* why;
    const char* exit;
    int want;
  } rows[] = {
      {"success", "0", 0},
      {"a failed install is an answer too", "100", 100},
      {"a signal gives -1", "kill", -1},
  };
  for (const auto& row : rows) {
    setenv("VESKO_TEST_EXIT", row.exit, 1);
    fs::path dl = download("vesko-tool_1.0_amd64.deb", "!<arch>");
    auto got = install("deb");
    ASSERT_TRUE(got) << row.why << ": " << got.error();
    EXPECT_EQ(got->dump(), "{\"exit\":" + std::to_string(row.want) + "}") << row.why;
    EXPECT_EQ(read_file(env_.root() / "record"), "apt-get\ninstall\n-y\n" + dl.string() + "\n")
        << row.why;
    EXPECT_FALSE(fs::exists(dl)) << row.why;
  }
}

TEST_F(PalwenInstall, Refusals) {
  const struct {
    const char* why;
    void (*prepare)(PalwenInstall&);
    std::string kind;
    std::string error;  // a prefix
    bool download_stays;
  } rows[] = {
      {"no download", [](PalwenInstall&) {}, "", "no download in progress", false},
      {"an empty download", [](PalwenInstall& t) { t.download("a.AppImage", ""); }, "",
       "incomplete download", false},
      {"fewer bytes than received", [](PalwenInstall& t) { t.download("a.AppImage", "abc", 0, 1); },
       "", "incomplete download", false},
      {"a total never reached", [](PalwenInstall& t) { t.download("a.AppImage", "abc", 4); }, "",
       "incomplete download", false},
      {"an unknown kind stays in the temporary folder",
       [](PalwenInstall& t) { t.download("setup.msi", "abc"); }, "deb", "unknown package kind",
       true},
      {"no HOME",
       [](PalwenInstall& t) {
         t.download("a.AppImage", "abc");
         unsetenv("HOME");
       },
       "", "no home", true},
      {"a HOME that is not UTF-8",
       [](PalwenInstall& t) {
         t.download("a.AppImage", "abc");
         setenv("HOME", "/tmp/\xff", 1);
       },
       "", "no home", true},
      {"pkexec missing",
       [](PalwenInstall& t) {
         t.download("a.deb", "abc");
         fs::remove(t.env_.bin() / "pkexec");
         setenv("PATH", t.env_.bin().c_str(), 1);
       },
       "", "Failed to execute child process", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    **slot_.lock() = DownloadSlot{};
    row.prepare(*this);
    std::optional<fs::path> dl = (**slot_.lock()).path;
    auto got = install(row.kind);
    setenv("HOME", env_.home().c_str(), 1);
    setenv("PATH", path_.c_str(), 1);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with(row.error)) << got.error();
    if (dl) {
      EXPECT_EQ(fs::exists(*dl), row.download_stays);
    }
    EXPECT_FALSE((**slot_.lock()).path) << "the slot is empty after every install";
  }
}

TEST_F(PalwenInstall, ACopyThatFailsLeavesTheInstalledVersion) {
  download("Tool.AppImage", "old");
  ASSERT_TRUE(install());
  fs::path dl = download("Tool.AppImage", std::string(100, 'n'));
  // A file-size limit stops the copy part way, as a full disk would.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {50, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  auto got = install();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "File too large");
  EXPECT_EQ(read_file(apps() / "Tool.AppImage"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(apps()), {}), 1) << "no temporary file left";
  EXPECT_TRUE(fs::exists(dl)) << "the download stays for a later try";
}

TEST(PalwenListing, EntriesFromTheInstallFolder) {
  ScratchEnv env;
  EXPECT_EQ(palwen_list_installed(), wv::Json::array()) << "no folder yet";
  fs::path apps = env.home() / "Applications";
  fs::create_directory(apps);
  for (const char* name : {"Maps-2.4.1-x86_64.AppImage", "README.txt", "Foo.APPIMAGE"}) {
    write_file(apps / name, "x");
  }
  fs::create_directory(apps / "Dir.AppImage");  // folders count too
  wv::Json list = palwen_list_installed();
  std::map<std::string, wv::Json> by_key;
  for (const auto& e : list) by_key[e["key"]] = e;
  ASSERT_EQ(by_key.size(), 3u) << list.dump();
  EXPECT_EQ(by_key["Maps-2.4.1-x86_64.AppImage"].dump(),
            R"({"key":"Maps-2.4.1-x86_64.AppImage","name":"Maps-2.4.1-x86_64","version":"2.4.1",)"
            R"("location":")" +
                (apps / "Maps-2.4.1-x86_64.AppImage").string() + R"("})");
  EXPECT_EQ(by_key["Foo.APPIMAGE"]["name"], "Foo.APPIMAGE");
  EXPECT_EQ(by_key["Dir.AppImage"]["name"], "Dir");
  unsetenv("HOME");
  EXPECT_EQ(palwen_list_installed(), wv::Json::array()) << "no HOME";
}

}  // namespace
