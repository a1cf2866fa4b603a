/*
 * Runs the download commands on an application object with real files below a scratch TMPDIR, then
 * tests the choice of folder through begin_download and append_chunk directly. A begin creates the
 * file and records its path, total and received count in a slot; each accepted chunk is decoded,
 * appended and answered with the new count; the Palwen cancel removes the file and clears the
 * slot. The update and Palwen slots are separate managed state, so a fault in one must not stop
 * the other. The commands find their slot through the application, which is why the fixture
 * registers the slots first.
 */
#include "src/main/download_slots.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "src/main/download_folder.h"
#include "tests/main/scratch_env.h"

namespace {

namespace fs = std::filesystem;
using namespace vesko::shell;
using vesko::test::read_file;
using vesko::test::ScratchEnv;

// The real commands on a real application object; the page's calls are built by hand.
class Commands : public ::testing::Test {
 protected:
  Commands() : app_(wv::AppConfig{}, nullptr, nullptr) { register_download_slots(app_); }

  // Arguments travel as JSON text, as from the page: 6 reads back as an unsigned number.
  wv::CommandResult call(const std::string& command, const wv::Json& args) {
    wv::Invoke invoke{command, wv::Json::parse(args.dump()), false,
                      wv::CallingWebview{"main", true},
                      wv::Resolver(command, [](wv::CommandResult) {})};
    // Any name not listed here runs palwen_cancel, so a command added to these tests needs an arm
    // of its own. The resolver above does nothing, as the tests read the returned result.
    auto body = command == "vesko_update_begin"   ? update_begin
                : command == "vesko_update_chunk" ? update_chunk
                : command == "vesko_palwen_begin" ? palwen_begin
                : command == "vesko_palwen_chunk" ? palwen_chunk
                                                  : palwen_cancel;
    return body(app_, invoke);
  }
  // Returns a copy made under the lock, so the lock is free again when the next command runs, and
  // later commands do not change what the test holds.
  DownloadSlot update_slot() { return **app_.state<UpdateSlot>()->lock(); }
  DownloadSlot palwen_slot() { return **app_.state<PalwenSlot>()->lock(); }
  fs::path update_dir() const { return env_.tmp() / "vesko-update"; }

  // Declared before app_, so the scratch environment exists when the application is built and
  // outlives it.
  ScratchEnv env_;
  wv::Application app_;
};

wv::Json begin_args(const std::string& name, wv::Json total = nullptr) {
  wv::Json a = {{"filename", name}};
  // A null total leaves the key out, so the default and an explicit nullptr both mean arguments
  // without a total.
  if (!total.is_null()) a["total"] = total;
  return a;
}

TEST_F(Commands, BeginChunksAndProgressCounts) {
  auto path = call("vesko_update_begin", begin_args("Setup.exe", 6));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (update_dir() / "Setup.exe").string());
  // The folder has mode 0700 and the file 0600, so other users can neither list the folder nor
  // read the download in the shared temporary place.
  EXPECT_EQ(fs::status(update_dir()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(*path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The answer counts decoded bytes over all chunks, not characters: six characters with a line
  // break give 3, the next four bring it to 6, and a lone '=' decodes to nothing and leaves it at
  // 6.
  EXPECT_EQ(call("vesko_update_chunk", {{"data", "QUJD\r\n"}}), wv::Json(3));
  EXPECT_EQ(call("vesko_update_chunk", {{"data", "REVG"}}), wv::Json(6));
  EXPECT_EQ(call("vesko_update_chunk", {{"data", "="}}), wv::Json(6));
  EXPECT_EQ(read_file(*path.value().get_ptr<const std::string*>()), "ABCDEF");
  DownloadSlot s = update_slot();
  EXPECT_EQ(s.total, 6u);
  EXPECT_EQ(s.received, 6u);
  EXPECT_FALSE(palwen_slot().path) << "the slots are apart";
}

TEST_F(Commands, RefusalsLeaveTheSlotAlone) {
  const struct {
    const char* why;
    std::string command;
    wv::Json args;
    std::string error;  // a prefix of the answer's error
  } rows[] = {
      {"a chunk before any begin",
       "vesko_update_chunk",
       {{"data", "QUJD"}},
       "no download in progress"},
      {"a Palwen chunk before any begin",
       "vesko_palwen_chunk",
       {{"data", "QUJD"}},
       "no download in progress"},
      {"a bad name", "vesko_update_begin", begin_args("dir/"), "bad installer name"},
      {"an unknown kind", "vesko_palwen_begin", begin_args("x.sh"), "unsupported installer kind"},
      {"a negative total", "vesko_update_begin", begin_args("a.exe", -1), "invalid args `total`"},
      {"a fractional total", "vesko_update_begin", begin_args("a.exe", 1.5),
       "invalid args `total`"},
      {"a total as text", "vesko_update_begin", begin_args("a.exe", "5"), "invalid args `total`"},
      {"no file name", "vesko_update_begin", wv::Json::object(), "invalid args `filename`"},
      {"no data", "vesko_update_chunk", wv::Json::object(), "invalid args `data`"},
  };
  // All rows share one application, so the slot is checked after each: a refusal that recorded a
  // path would make a later "no download in progress" row meaningless.
  for (const auto& row : rows) {
    auto got = call(row.command, row.args);
    ASSERT_FALSE(got) << row.why;
    EXPECT_TRUE(got.error().starts_with(row.error)) << row.why << ": " << got.error();
    EXPECT_FALSE(update_slot().path) << row.why;
  }
  EXPECT_FALSE(fs::exists(update_dir())) << "no file work before the checks pass";

  // With a download begun, a chunk is refused whole: "QU" alone would decode to one byte, but the
  // '-' after it means that nothing reaches the file or the count.
  ASSERT_TRUE(call("vesko_update_begin", begin_args("a.exe")));
  EXPECT_EQ(call("vesko_update_chunk", {{"data", "QU-I="}}),
            wv::CommandResult(std::unexpected("bad base64")));
  EXPECT_EQ(update_slot().received, 0u);
  EXPECT_EQ(read_file(update_dir() / "a.exe"), "");
}

TEST_F(Commands, ANewBeginStartsOverWithoutCuttingOldFiles) {
  auto first = call("vesko_update_begin", begin_args("a.exe", 100));
  ASSERT_TRUE(call("vesko_update_chunk", {{"data", "QUJD"}}));
  // A reader of the old file (an installer at work) keeps all of it.
  int reader = open((update_dir() / "a.exe").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  auto again = call("vesko_update_begin", begin_args("a.exe"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  char buf[8] = {};
  // The descriptor still reads the 3 old bytes, so the new begin must have put a different file at
  // the path. Truncating the old one in place would make this read return 0.
  EXPECT_EQ(pread(reader, buf, sizeof buf, 0), 3);
  EXPECT_EQ(std::string(buf, 3), "ABC");
  close(reader);
  EXPECT_EQ(read_file(update_dir() / "a.exe"), "");
  DownloadSlot s = update_slot();
  EXPECT_EQ(s.received, 0u);
  EXPECT_EQ(s.total, 0u) << "an absent total is 0";

  ASSERT_TRUE(call("vesko_update_chunk", {{"data", "QUJD"}}));
  ASSERT_TRUE(call("vesko_update_begin", begin_args("b.msi", nullptr)));
  // The chunk above went to the second a.exe, and starting b.msi resets the count without touching
  // that file.
  EXPECT_EQ(read_file(update_dir() / "a.exe"), "ABC") << "another name leaves the first file";
  EXPECT_EQ(update_slot().received, 0u);
}

TEST_F(Commands, ChunkOnARemovedFileIsAnErrorAndCountsNothing) {
  ASSERT_TRUE(call("vesko_palwen_begin", begin_args("t.AppImage")));
  ASSERT_TRUE(call("vesko_palwen_chunk", {{"data", "QUJD"}}));
  // Removed behind the slot's back: the slot still holds the path and a count of 3.
  fs::remove(env_.tmp() / "vesko-palwen" / "t.AppImage");
  // The error is the system's text for ENOENT. Creating the file again here would give one that
  // lacks its first 3 bytes while the count says 6.
  EXPECT_EQ(call("vesko_palwen_chunk", {{"data", "QUJD"}}),
            wv::CommandResult(std::unexpected("No such file or directory")));
  EXPECT_EQ(palwen_slot().received, 3u);
  EXPECT_FALSE(fs::exists(env_.tmp() / "vesko-palwen" / "t.AppImage")) << "never re-created";
}

TEST_F(Commands, AFailedWriteLeavesTheFileAtItsOldLength) {
  ASSERT_TRUE(call("vesko_update_begin", begin_args("a.exe")));
  ASSERT_TRUE(call("vesko_update_chunk", {{"data", "QUJD"}}));
  // A file-size limit makes the next write stop part way, as a full disk would.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with EFBIG instead, the "File too large" expected below.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays as it was, since an ordinary process
  // could not raise it again.
  struct rlimit small = {8, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  auto got = call("vesko_update_chunk", {{"data", "QUJDREVGR0hJ"}});  // 9 bytes, 5 would fit
  // The limit and the handler belong to the whole process, so both are put back before the first
  // assertion that can leave the test.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "File too large");
  // The 5 bytes that did fit must be cut off again. Left in place, they would make the retry below
  // produce ABCABCDEDEF instead of ABCDEF.
  EXPECT_EQ(read_file(update_dir() / "a.exe"), "ABC");
  EXPECT_EQ(update_slot().received, 3u);
  EXPECT_EQ(call("vesko_update_chunk", {{"data", "REVG"}}), wv::Json(6)) << "a retry fits on";
  EXPECT_EQ(read_file(update_dir() / "a.exe"), "ABCDEF");
}

TEST_F(Commands, ReceivedNeverWrapsAround) {
  ASSERT_TRUE(call("vesko_update_begin", begin_args("a.exe")));
  (*app_.state<UpdateSlot>()->lock())->received = UINT64_MAX - 1;
  // Adding 3 bytes to UINT64_MAX - 1 would wrap the count round to 1. The chunk is refused before
  // it is written, so the file stays empty.
  EXPECT_EQ(call("vesko_update_chunk", {{"data", "QUJD"}}),
            wv::CommandResult(std::unexpected("File too large")));
  EXPECT_EQ(update_slot().received, UINT64_MAX - 1);
  EXPECT_EQ(read_file(update_dir() / "a.exe"), "");
}

TEST_F(Commands, CancelRemovesThePalwenDownload) {
  ASSERT_TRUE(call("vesko_palwen_begin", begin_args("t.deb", 9)));
  ASSERT_TRUE(call("vesko_palwen_chunk", {{"data", "QUJD"}}));
  EXPECT_EQ(call("vesko_palwen_cancel", wv::Json::object()), wv::Json(nullptr));
  EXPECT_FALSE(fs::exists(env_.tmp() / "vesko-palwen" / "t.deb"));
  DownloadSlot s = palwen_slot();
  EXPECT_FALSE(s.path);
  // The slot held a total of 9 and a count of 3, so a sum of 0 shows that both were cleared.
  EXPECT_EQ(s.total + s.received, 0u);
  EXPECT_EQ(call("vesko_palwen_cancel", wv::Json::object()), wv::Json(nullptr)) << "twice";
}

TEST_F(Commands, APoisonedSlotRefusesEveryCommand) {
  ASSERT_TRUE(call("vesko_palwen_begin", begin_args("t.deb")));
  try {
    // The exception unwinds the stack while the lock is held, and releasing it that way poisons
    // the slot. Catching the exception lets the test go on but does not lift the poison.
    auto held = app_.state<PalwenSlot>()->lock();
    throw std::runtime_error("a fault while the slot is held");
  } catch (const std::runtime_error&) {
  }
  // Each command gets arguments that are valid in themselves, so the poisoned state is the one
  // reason left to refuse.
  for (auto [command, args] : {std::pair{"vesko_palwen_begin", begin_args("u.deb")},
                               std::pair{"vesko_palwen_chunk", wv::Json{{"data", "QUJD"}}},
                               std::pair{"vesko_palwen_cancel", wv::Json::object()}}) {
    EXPECT_EQ(call(command, args), wv::CommandResult(std::unexpected("state poisoned"))) << command;
  }
  EXPECT_TRUE(fs::exists(env_.tmp() / "vesko-palwen" / "t.deb")) << "cancel touched nothing";
  EXPECT_TRUE(call("vesko_update_begin", begin_args("a.exe"))) << "the other slot is fine";
}

TEST_F(Commands, SlotsAreManagedState) {
  // This application has not been through register_download_slots. The command is called directly
  // because the fixture's helper would use app_, which has.
  wv::Application bare(wv::AppConfig{}, nullptr, nullptr);
  wv::Invoke invoke{"vesko_update_chunk",
                    {{"data", "QUJD"}},
                    false,
                    wv::CallingWebview{"main", true},
                    wv::Resolver("x", [](wv::CommandResult) {})};
  auto got = update_chunk(bare, invoke);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("state not managed for field `slot`")) << got.error();
}

// The shared temporary folder: what another user may have planted there.
TEST(DownloadFolders, PlantedFoldersAreRefused) {
  const std::string uid = std::to_string(geteuid());
  const struct {
    const char* why;
    void (*plant)(const fs::path& tmp);
    std::string folder;  // where the download lands, under TMPDIR; empty: refused
  } rows[] = {
      {"nothing planted", [](const fs::path&) {}, "vesko-update"},
      {"our own folder from before",
       [](const fs::path& t) { fs::create_directory(t / "vesko-update"); }, "vesko-update"},
      {"a symbolic link to elsewhere",
       [](const fs::path& t) {
         fs::create_directory(t / "elsewhere");
         fs::create_directory_symlink(t / "elsewhere", t / "vesko-update");
       },
       "vesko-update-" + uid},
      {"a folder of another user",
       [](const fs::path& t) {
         fs::create_directory(t / "vesko-update");
         // Giving a folder to another user takes root's rights (CAP_CHOWN on Linux), so this row
         // needs the test to run with them.
         ASSERT_EQ(chown((t / "vesko-update").c_str(), 12345, 12345), 0);
       },
       "vesko-update-" + uid},
      {"a folder anyone may write",
       [](const fs::path& t) {
         fs::create_directory(t / "vesko-update");
         // Set with chmod because the umask would take bits away from the mode at creation.
         chmod((t / "vesko-update").c_str(), 0777);
       },
       "vesko-update-" + uid},
      {"a plain file", [](const fs::path& t) { vesko::test::write_file(t / "vesko-update", "x"); },
       "vesko-update-" + uid},
      {"both names planted",
       [](const fs::path& t) {
         fs::create_directory(t / "elsewhere");
         fs::create_directory_symlink(t / "elsewhere", t / "vesko-update");
         // The user id is worked out again here: a lambda must capture nothing to convert to the
         // plain function pointer in the table, so it cannot use uid.
         fs::create_directory_symlink(t / "elsewhere",
                                      t / ("vesko-update-" + std::to_string(geteuid())));
       },
       ""},
  };
  for (const auto& row : rows) {
    // A new environment for each row, so that nothing planted by one row is met by the next.
    ScratchEnv env;
    row.plant(env.tmp());
    GuardedSlot slot;
    auto path = begin_download(slot, kUpdateFolder, "a.exe", std::nullopt);
    if (row.folder.empty()) {
      ASSERT_FALSE(path) << row.why;
      EXPECT_TRUE(path.error().starts_with("refusing download folder ")) << path.error();
      // A refusal must also leave no file behind at the link's target.
      EXPECT_FALSE(fs::exists(env.tmp() / "elsewhere" / "a.exe")) << row.why;
      continue;
    }
    ASSERT_TRUE(path) << row.why << ": " << path.error();
    EXPECT_EQ(*path, (env.tmp() / row.folder / "a.exe").string()) << row.why;
    EXPECT_FALSE(fs::exists(env.tmp() / "elsewhere" / "a.exe")) << row.why;
    // is_symlink looks at the name itself and does not follow it, so this shows that the folder
    // used is a real one.
    EXPECT_FALSE(fs::is_symlink(env.tmp() / row.folder)) << row.why;
  }
}

TEST(DownloadFolders, APlantedLinkInPlaceOfTheFileIsReplaced) {
  ScratchEnv env;
  // This form of create_directory copies the attributes of the folder given second. The chmod
  // below then sets 0700, so that the folder itself is acceptable and the planted link is the one
  // thing under test.
  fs::create_directory(env.tmp() / "vesko-palwen", env.tmp());
  chmod((env.tmp() / "vesko-palwen").c_str(), 0700);
  vesko::test::write_file(env.root() / "victim", "precious");
  fs::create_symlink(env.root() / "victim", env.tmp() / "vesko-palwen" / "t.deb");
  GuardedSlot slot;
  ASSERT_TRUE(begin_download(slot, kPalwenFolder, "t.deb", std::nullopt));
  ASSERT_TRUE(append_chunk(slot, "QUJD"));
  EXPECT_FALSE(fs::is_symlink(env.tmp() / "vesko-palwen" / "t.deb"));
  EXPECT_EQ(read_file(env.tmp() / "vesko-palwen" / "t.deb"), "ABC");
  // Opening the path through the link would have cut or extended this file, so its unchanged text
  // shows that the link was replaced and not followed.
  EXPECT_EQ(read_file(env.root() / "victim"), "precious");
}

TEST(DownloadFolders, MissingParentsOfTmpdirAreMade) {
  ScratchEnv env;
  // Neither of these two folders exists yet, so begin_download has to make both before its own
  // folder.
  setenv("TMPDIR", (env.tmp() / "deeper" / "still").c_str(), 1);
  GuardedSlot slot;
  auto path = begin_download(slot, kUpdateFolder, "a.deb", 5);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (env.tmp() / "deeper" / "still" / "vesko-update" / "a.deb").string());
}

}  // namespace
