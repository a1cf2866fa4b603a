#pragma once
// The sign-out stamp: "signed-out-at" in the sign-in directory holds the time of the
// last sign-out made anywhere, in decimal milliseconds and a line feed. The maker's
// other applications read and write the same file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesko::signin {

inline constexpr char kStampFileName[] = "signed-out-at";

// The stamp on disk; 0 when missing, unreadable, garbled or in an unsafe directory.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);
// The same in the sign-in directory `dir_fd`, which the caller has opened and checked
// (open_signin_dir), such as the one a held device lock keeps open.
std::int64_t read_signed_out_at(int dir_fd);

// Parses a stamp file's content: Unicode white space trimmed, then an optional sign
// and decimal digits within the signed 64-bit range; anything else is 0.
std::int64_t parse_signed_out_at(std::string_view content);

// The stamp a new sign-out writes: the larger of `now` and `on_disk` + 1, saturating.
std::int64_t next_signed_out_at(std::int64_t on_disk, std::int64_t now);

// Replaces "signed-out-at" atomically (temporary file in the directory, then a
// rename), so that no reader ever sees a partial stamp.
std::expected<void, std::string> write_signed_out_at(const std::filesystem::path& dir,
                                                     std::int64_t stamp);
// The same in the checked sign-in directory `dir_fd`.
std::expected<void, std::string> write_signed_out_at(int dir_fd, std::int64_t stamp);

}  // namespace vesko::signin
