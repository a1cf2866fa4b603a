#pragma once
// The sign-in log line: "[vesko-signin] " and the message, one line on standard error. Tokens
// and tickets never go into a message.
#include <string_view>

namespace vesko::signin {

void signin_log(std::string_view message);

}  // namespace vesko::signin
