#pragma once
// Language choices made from the locale environment: the window title and the page's boot language.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesko::shell {

inline constexpr char kEnglishTitle[] = "Shipping & Logistics";
// The fourth character is a zero-width non-joiner and belongs to the title.
inline constexpr char kPersianTitle[] = "\u062D\u0645\u0644\u200C\u0648\u0646\u0642\u0644";

// Looks up one environment variable: its raw bytes, or none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The real process environment.
std::optional<std::string> process_env(const char* name);

// kPersianTitle when the user's language is Persian (LC_ALL, LC_MESSAGES, LANG, then LANGUAGE
// unless the locale is C or POSIX), kEnglishTitle otherwise.
std::string pick_window_title(const EnvLookup& env = process_env);

// True when the tag's first part (before '-', '.', '@' or '_'), trimmed of Unicode white space and
// with ASCII letters lower-cased, is "fa", "fas", "per", "pes" or "prs". Text that is not valid
// UTF-8 is no language tag.
bool is_persian_tag(std::string_view tag);

// The two-byte language code from the first of LC_ALL, LC_MESSAGES and LANG that yields one, or
// the empty text.
std::string boot_language(const EnvLookup& env = process_env);

}  // namespace vesko::shell
