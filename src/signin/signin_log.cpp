#include "src/signin/signin_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vesko::signin {

void write_line(int fd, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void signin_log(std::string_view message) {
  std::string line = "[vesko-signin] ";
  line += message;
  write_line(STDERR_FILENO, line);
}

}  // namespace vesko::signin
