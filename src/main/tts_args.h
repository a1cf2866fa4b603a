#pragma once
// What the speech commands hand to spd-say: the text cut, the rate mapping and the argument
// vector of the speak process. Pure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesko::shell {

inline constexpr char kSpdSay[] = "spd-say";
inline constexpr std::size_t kMaxSpeakCodePoints = 400;

// The first kMaxSpeakCodePoints code points of `text` (valid UTF-8); never splits a character.
std::string_view cut_speak_text(std::string_view text);

// spd-say's rate, -100..100, from the page's rate (1.0 when none), computed in single precision:
// clamped to 0.1..2.0, then (r - 1) * 100 rounded half away from zero. Any double is safe,
// huge, infinite and not-a-number ones included.
int speech_rate(std::optional<double> rate);

// The language part handed to -l: `lang` up to its first '-' or '_'. None when that part holds
// anything but ASCII letters and digits (a line break would reach the speech daemon's protocol);
// an empty part stays an empty argument.
std::optional<std::string> speech_language(std::string_view lang);

// spd-say -r RATE [-l LANG] -- TEXT. The "--" keeps a text such as "-e" from being read as an
// option (that one would make spd-say read commands from standard input).
std::vector<std::string> speak_argv(std::string_view text, std::optional<std::string_view> lang,
                                    std::optional<double> rate);

// spd-say -C: cancels what the speech dispatcher is saying.
std::vector<std::string> cancel_argv();

}  // namespace vesko::shell
