#pragma once
// The sign-in log line: "[vesko-signin] " and the message, one line on standard error. Tokens
// and tickets never go into a message.
#include <string_view>

namespace vesko::signin {

void signin_log(std::string_view message);

// Writes `text` and a line feed to `fd` in one write where it can, so that lines of several
// threads never interleave. A closed or broken stream (SIGPIPE is ignored) loses the line and
// nothing else.
void write_line(int fd, std::string_view text);

}  // namespace vesko::signin
