#pragma once
// How the library words a failed system call.
#include <string>

namespace vesko::signin {

// "<strerror text> (os error N)".
std::string os_error_text(int err);

}  // namespace vesko::signin
