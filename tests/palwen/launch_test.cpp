#include "src/palwen/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/main/scratch_env.h"

namespace {

namespace fs = std::filesystem;
using namespace vesko::palwen;
using vesko::test::read_file;
using vesko::test::ScratchEnv;
using vesko::test::write_executable;
using vesko::test::write_file;

constexpr char kProgram[] =
    "#!/bin/sh\n"
    "printf 'ran with %s arguments\\n' \"$#\" > \"$VESKO_TEST_RECORD.tmp\"\n"
    "mv \"$VESKO_TEST_RECORD.tmp\" \"$VESKO_TEST_RECORD\"\n";

TEST(PalwenLaunch, NameRule) {
  const struct {
    const char* why;
    std::string path;
    bool vesko;
  } rows[] = {
      {"the maker's name", "/a/Vesko-Maps.AppImage", true},
      {"in capitals", "/A/VESKO.APPIMAGE", true},
      {"in Persian", "/a/\u0648\u0633\u06a9\u0648.AppImage", true},
      {"neither", "/a/Maps.AppImage", false},
      {"a near miss", "/a/vesk-o.AppImage", false},
  };
  for (const auto& row : rows) EXPECT_EQ(names_vesko_program(row.path), row.vesko) << row.why;
}

TEST(PalwenLaunch, Refusals) {
  ScratchEnv env;
  fs::path apps = env.home() / "Applications";
  fs::create_directories(apps);
  write_executable(apps / "Vesko-Tool.AppImage", kProgram);
  write_executable(apps / "Maps.AppImage", kProgram);
  write_file(apps / "vesko-data.AppImage", "not executable");
  fs::create_directory(apps / "vesko-folder.AppImage");
  fs::create_symlink(apps / "Maps.AppImage", apps / "vesko-link.AppImage");
  const struct {
    const char* why;
    std::string path;
    std::string error;
  } rows[] = {
      {"no maker's name, though the file exists", (apps / "Maps.AppImage").string(),
       "not a Vesko program"},
      {"a missing file that passes the name test", (apps / "vesko-gone.AppImage").string(),
       "not installed"},
      {"a relative path", "Applications/Vesko-Tool.AppImage", "not a Vesko program"},
      {"a link named for Vesko to another program", (apps / "vesko-link.AppImage").string(),
       "not a Vesko program"},
      {"a file that is not executable", (apps / "vesko-data.AppImage").string(),
       "not a Vesko program"},
      {"a folder", (apps / "vesko-folder.AppImage").string(), "not a Vesko program"},
      {"a shell command is just a missing file", (apps / "vesko;touch x").string(),
       "not installed"},
  };
  for (const auto& row : rows) {
    auto got = launch_target(row.path);
    ASSERT_FALSE(got) << row.why;
    EXPECT_EQ(got.error(), row.error) << row.why;
  }
}

TEST(PalwenLaunch, StartsTheProgramWithoutArguments) {
  ScratchEnv env;
  fs::path program = env.home() / "Applications" / "VESKO Tool.AppImage";
  fs::create_directories(program.parent_path());
  write_executable(program, kProgram);
  fs::path record = env.root() / "record";
  env.set("VESKO_TEST_RECORD", record.string());
  ASSERT_TRUE(launch_program("\"\"" + program.string() + "\"")) << "quotes at both ends go";
  for (int i = 0; i < 500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_file(record), "ran with 0 arguments\n");
}

}  // namespace
