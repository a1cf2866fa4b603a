#pragma once
// Small text helpers shared by the library's readers.
#include <string>
#include <string_view>

namespace vesko::signin {

bool is_valid_utf8(std::string_view bytes);

// Trims Unicode white space (the White_Space property) at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// How the library words a failed system call: "<strerror text> (os error N)".
std::string os_error_text(int err);

}  // namespace vesko::signin
