#pragma once
// The one way a fault that nothing can recover from ends the program: a start-up step that
// can't go on, or content fixed at build time that turned out wrong. The message goes to
// standard error as one line and the process aborts; nothing unwinds.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vesko {

[[noreturn]] inline void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace vesko
