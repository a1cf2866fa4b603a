#pragma once
// Child processes of the shell: always from an argument vector (never through a shell), and
// always reaped, also when nobody waits for them.
#include <expected>
#include <string>
#include <vector>

namespace vesko::shell {

enum class ChildStreams {
  Inherit,       // standard input, output and error are the shell's own
  OutputToNull,  // standard input inherited; output and error go to the null device
};

// Starts argv[0] (looked up on PATH when it holds no slash) and answers at once. The main loop
// reaps the child when it ends, so it never stays a zombie. Main thread only. The error is the
// start failure's display text.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                ChildStreams streams);

// Starts argv[0] as above and waits for it. Answers whether it ran and exited with status 0;
// the error is the start failure's display text.
std::expected<bool, std::string> spawn_and_wait(const std::vector<std::string>& argv,
                                                ChildStreams streams);

}  // namespace vesko::shell
