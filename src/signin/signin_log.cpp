#include "src/signin/signin_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vesko::signin {

void signin_log(std::string_view message) {
  // One write, so that lines of several threads never interleave within a line.
  std::string line = "[vesko-signin] ";
  line += message;
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads standard error: the line is dropped
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace vesko::signin
