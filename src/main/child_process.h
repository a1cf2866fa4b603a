#pragma once
// Children of the shell, always from an argument vector (never through a shell), so no text
// from the page or the disk can change what runs.
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vesko::shell {

enum class ChildStreams {
  Inherit,          // stdin, stdout and stderr are the shell's
  OutputToDevNull,  // stdin is the shell's; stdout and stderr go to the null device
};

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the program; looked up on PATH when it has no '/'
  ChildStreams streams = ChildStreams::Inherit;
  // Runs this open file instead of argv[0] (argv[0] stays the child's own name): the program
  // that starts is the file that was checked, whatever happens to its name meanwhile.
  std::optional<int> exec_fd;
};

// Starts the child and does not wait for it; it is reaped all the same, so it never lingers
// as a zombie. Fails with the system's text of the start failure.
std::expected<void, std::string> spawn_detached(const ChildSpec& child);

// Starts the child and waits for it: its exit status, or -1 when a signal ended it. Takes no
// exec_fd.
std::expected<int, std::string> spawn_and_wait(const ChildSpec& child);

}  // namespace vesko::shell
