#include "src/main/locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vesko::shell {
namespace {

using Env = std::map<std::string, std::string>;

EnvLookup lookup_in(const Env& env) {
  return [&env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Titles, ExactTexts) {
  EXPECT_EQ(std::strlen(kEnglishTitle), 20u);
  EXPECT_EQ(std::strlen(kPersianTitle), 17u);
  EXPECT_EQ(std::string(kPersianTitle),
            "\xD8\xAD\xD9\x85\xD9\x84\xE2\x80\x8C\xD9\x88\xD9\x86\xD9\x82\xD9\x84");
}

TEST(PickWindowTitle, Table) {
  struct Row {
    const char* name;
    Env env;
    bool persian;
  };
  const std::vector<Row> rows = {
      {"nothing set", {}, false},
      {"LANG fa_IR", {{"LANG", "fa_IR.UTF-8"}}, true},
      {"LANGUAGE list wins over English LANG",
       {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}},
       true},
      {"blank LANGUAGE entries skipped", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", " :fa"}}, true},
      {"LANGUAGE English over Persian LANG",
       {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "en:fa"}},
       false},
      {"LANGUAGE only colons falls back to locale",
       {{"LANG", "fa_IR"}, {"LANGUAGE", " : :"}},
       true},
      {"C.UTF-8 ignores LANGUAGE", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "fa"}}, false},
      {"C ignores LANGUAGE", {{"LC_ALL", "C"}, {"LANGUAGE", "fa"}}, false},
      {"POSIX ignores LANGUAGE", {{"LANG", "POSIX"}, {"LANGUAGE", "fa"}}, false},
      {"trimmed C still C", {{"LANG", " C "}, {"LANGUAGE", "fa"}}, false},
      {"CA is no C locale", {{"LANG", "CA"}, {"LANGUAGE", "fa"}}, true},
      {"no locale ignores LANGUAGE", {{"LANGUAGE", "fa"}}, false},
      {"empty and blank skipped",
       {{"LC_ALL", ""}, {"LC_MESSAGES", "   "}, {"LANG", "prs_AF"}},
       true},
      {"LC_ALL first", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "fa_IR.UTF-8"}}, false},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "fa_IR"}, {"LANG", "en_US"}}, true},
      {"Unicode blanks trimmed", {{"LANG", "\u00A0\u3000fa_IR\u2029"}}, true},
      {"invalid UTF-8 locale counts as unset", {{"LC_ALL", "en_US\xff"}, {"LANG", "fa_IR"}}, true},
      {"invalid UTF-8 LANGUAGE counts as unset", {{"LANG", "fa_IR"}, {"LANGUAGE", "en\xc3"}}, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(pick_window_title(lookup_in(r.env)), r.persian ? kPersianTitle : kEnglishTitle)
        << r.name;
  }
}

TEST(IsPersianTag, Table) {
  struct Row {
    const char* tag;
    bool persian;
  };
  const std::vector<Row> rows = {
      {" FA-ir ", true},
      {"pes", true},
      {"fa_AF.UTF-8", true},
      {"fas", true},
      {"PER", true},
      {"prs@latin", true},
      {"fa.", true},
      {"\tfa\n", true},
      {"farsi", false},
      {"persian", false},
      {"-fa", false},
      {"", false},
      {"   ", false},
      {"f a", false},
      {"en", false},
      {"\xff"
       "fa",
       false},
      {"fa\xff", false},
  };
  for (const auto& r : rows) EXPECT_EQ(is_persian_tag(r.tag), r.persian) << '"' << r.tag << '"';
  // Only ASCII letters are lower-cased: a Unicode capital does not fold into a code.
  EXPECT_FALSE(is_persian_tag("\u0046\u0041\u0301"));  // "FA" + combining acute
  EXPECT_FALSE(is_persian_tag("\uFF26\uFF21"));        // fullwidth "FA"
}

TEST(BootLanguage, Table) {
  struct Row {
    const char* name;
    Env env;
    std::string lang;
  };
  const std::vector<Row> rows = {
      {"LANG fa_IR", {{"LANG", "fa_IR.UTF-8"}}, "fa"},
      {"one-byte C passed over", {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "de"},
      {"capitals lowered", {{"LANG", "EN"}}, "en"},
      {"cut at dash", {{"LANG", "pt-BR"}}, "pt"},
      {"cut at at sign", {{"LANG", "sr@latin"}}, "sr"},
      {"cut at dot", {{"LANG", "ja.UTF-8"}}, "ja"},
      {"three letters give nothing", {{"LANG", "fas"}}, ""},
      {"POSIX gives nothing", {{"LANG", "POSIX"}}, ""},
      {"empty gives nothing", {{"LANG", ""}}, ""},
      {"nothing set", {}, ""},
      {"LANGUAGE not read", {{"LANGUAGE", "fa"}}, ""},
      {"not trimmed", {{"LANG", " en_US"}}, ""},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "ru_RU"}, {"LANG", "fa_IR"}}, "ru"},
      {"invalid UTF-8 skipped", {{"LC_ALL", "e\xff"}, {"LANG", "it_IT"}}, "it"},
      {"two-byte letter", {{"LANG", "\u00C9_X"}}, "\u00E9"},
      {"capital sigma", {{"LANG", "\u03A3"}}, "\u03C3"},
      {"capital I", {{"LANG", "ID_ID"}}, "id"},
      {"dotted capital I grows to three bytes", {{"LC_ALL", "\u0130"}, {"LANG", "nl"}}, "nl"},
  };
  for (const auto& r : rows) EXPECT_EQ(boot_language(lookup_in(r.env)), r.lang) << r.name;
}

TEST(ProcessEnv, ReadsTheRealEnvironment) {
  ASSERT_EQ(setenv("VESKO_LOCALE_TEST_VAR", "", 1), 0);
  EXPECT_EQ(process_env("VESKO_LOCALE_TEST_VAR"), std::optional<std::string>(""));
  ASSERT_EQ(unsetenv("VESKO_LOCALE_TEST_VAR"), 0);
  EXPECT_EQ(process_env("VESKO_LOCALE_TEST_VAR"), std::nullopt);
}

}  // namespace
}  // namespace vesko::shell
