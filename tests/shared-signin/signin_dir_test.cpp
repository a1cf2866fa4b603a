#include "shared-signin/signin_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shared-signin/device_lock.h"
#include "shared-signin/signout_stamp.h"
#include "tests/shared-signin/test_support.h"

namespace vesko::signin {
namespace {

TEST(SigninDir, Fnv1aVectors) {
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(signin_dir_name("/home/user"), "vesko-signin-09ba673d");
  EXPECT_EQ(signin_dir_name("/home/u20700"), "vesko-signin-00043f20") << "zero padded";
}

struct EnvRow {
  const char* name;
  std::optional<const char*> signin_dir, runtime, tmpdir, home;
  const char* expected;
};

void set_or_unset(const char* var, const std::optional<const char*>& value) {
  if (value) {
    ::setenv(var, *value, 1);
  } else {
    ::unsetenv(var);
  }
}

// Puts the variables back afterwards: the temporary folders of later tests use TMPDIR.
class SavedEnv {
 public:
  SavedEnv() {
    for (const char* var : kVars) {
      const char* v = std::getenv(var);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~SavedEnv() {
    for (std::size_t i = 0; i < std::size(kVars); ++i) {
      if (saved_[i]) {
        ::setenv(kVars[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kVars[i]);
      }
    }
  }

 private:
  static constexpr const char* kVars[] = {"VESKO_SIGNIN_DIR", "XDG_RUNTIME_DIR", "TMPDIR", "HOME"};
  std::vector<std::optional<std::string>> saved_;
};

TEST(SigninDir, LocationFromEnvironment) {
  SavedEnv saved;
  const EnvRow rows[] = {
      {"explicit dir taken unchanged, even relative", "rel/dir/", "/run/u", "/t", "/h", "rel/dir/"},
      {"empty explicit dir ignored", "", "/run/u", "/t", "/home/user",
       "/run/u/vesko-signin-09ba673d"},
      {"empty HOME hashes the empty string", std::nullopt, "/run/u", "/t", "",
       "/run/u/vesko-signin-84222325"},
      {"unset HOME is the same as empty", std::nullopt, "/run/u", "/t", std::nullopt,
       "/run/u/vesko-signin-84222325"},
      {"HOME that is not UTF-8 counts as empty", std::nullopt, "/run/u", "/t", "/home/\xff",
       "/run/u/vesko-signin-84222325"},
      {"empty runtime dir falls back to TMPDIR", std::nullopt, "", "/t", "/home/user",
       "/t/vesko-signin-09ba673d"},
      {"no runtime dir and no TMPDIR gives /tmp", std::nullopt, std::nullopt, std::nullopt,
       "/home/user", "/tmp/vesko-signin-09ba673d"},
  };
  for (const auto& row : rows) {
    set_or_unset("VESKO_SIGNIN_DIR", row.signin_dir);
    set_or_unset("XDG_RUNTIME_DIR", row.runtime);
    set_or_unset("TMPDIR", row.tmpdir);
    set_or_unset("HOME", row.home);
    EXPECT_EQ(signin_dir().string(), row.expected) << row.name;
  }
}

// A directory that fails the safety checks: the lock is an I/O failure and the
// stamp reads 0, even with a valid stamp file inside.
TEST(SigninDir, UnsafeDirectoryIsRefused) {
  struct Row {
    const char* name;
    bool needs_root;  // handing a directory to another user takes chown
    void (*make)(const std::filesystem::path& real, const std::filesystem::path& dir);
  };
  const Row rows[] = {
      {"symlink to a directory", false,
       [](const std::filesystem::path& real, const std::filesystem::path& dir) {
         std::filesystem::create_directory(real);
         std::filesystem::create_directory_symlink(real, dir);
       }},
      {"owned by another user", true,
       [](const std::filesystem::path&, const std::filesystem::path& dir) {
         std::filesystem::create_directory(dir);
         ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
       }},
      {"another user's and writable by all", true,
       [](const std::filesystem::path&, const std::filesystem::path& dir) {
         std::filesystem::create_directory(dir);
         ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
         ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
       }},
  };
  bool skipped = false;
  for (const auto& row : rows) {
    if (row.needs_root && ::geteuid() != 0) {
      skipped = true;
      continue;
    }
    test::TempDir tmp;
    const auto real = tmp / "real";
    const auto dir = tmp / "vesko-signin-x";
    row.make(real, dir);
    test::write_file(dir / kStampFileName, "123\n");
    EXPECT_EQ(read_signed_out_at(dir), 0) << row.name;
    auto lock = acquire_device_lock(dir, std::chrono::milliseconds(0));
    ASSERT_FALSE(lock) << row.name;
    EXPECT_EQ(lock.error().kind, LockError::Io) << row.name;
    EXPECT_FALSE(lock.error().text.empty()) << row.name;
    EXPECT_FALSE(std::filesystem::exists(dir / kLockFileName)) << row.name;
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_NE(st.st_mode & 0777, 0700u) << row.name << ": another user's mode is not changed";
    }
  }
  if (skipped) GTEST_SKIP() << "not root: the rows with another user's directory did not run";
}

TEST(SigninDir, CreatedPrivateAndOwnModeNarrowed) {
  test::TempDir tmp;
  const auto fresh = tmp / "a" / "b" / "vesko-signin-x";
  {
    auto lock = acquire_device_lock(fresh, std::chrono::milliseconds(0));
    ASSERT_TRUE(lock) << lock.error().text;
  }
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Our own directory left writable by all (an older writer) is narrowed, then used.
  const auto loose = tmp / "loose";
  std::filesystem::create_directory(loose);
  ASSERT_EQ(::chmod(loose.c_str(), 0777), 0);
  test::write_file(loose / kStampFileName, "5\n");
  EXPECT_EQ(read_signed_out_at(loose), 0) << "a reader does not trust it as it is";
  {
    auto lock = acquire_device_lock(loose, std::chrono::milliseconds(0));
    ASSERT_TRUE(lock) << lock.error().text;
  }
  ASSERT_EQ(::stat(loose.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(read_signed_out_at(loose), 5);
}

}  // namespace
}  // namespace vesko::signin
