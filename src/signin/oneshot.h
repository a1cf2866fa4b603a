#pragma once
// The one-shot sign-in flags: "--vesko-signin-state" reports whether a shared record exists,
// "--vesko-signout" signs the user out of every application of the maker. Each prints one line
// and ends the process, before any window, GTK or WebKit exists.
#include <string>
#include <vector>

namespace vesko::signin {

inline constexpr char kStateFlag[] = "--vesko-signin-state";
inline constexpr char kSignoutFlag[] = "--vesko-signout";

enum class OneShot { none, state, signout };

// Which mode `args` (the program name included) asks for: a flag counts only as a whole
// argument, anywhere; the state query wins when both are given.
OneShot one_shot_mode(const std::vector<std::string>& args);

// Runs the mode and ends the process: 0, or 2 for a failed sign-out. The sharing switch is not
// consulted.
[[noreturn]] void run_one_shot(OneShot mode);

}  // namespace vesko::signin
