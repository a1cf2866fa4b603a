#pragma once
// The per-user sign-in directory shared with the maker's other desktop applications.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared-signin/unique_fd.h"

namespace vesko::signin {

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// "vesko-signin-" + the low 32 bits of FNV-1a("HOME") as 8 lower-case hex digits.
std::string signin_dir_name(std::string_view home);

// VESKO_SIGNIN_DIR, else XDG_RUNTIME_DIR (or the temporary folder) joined with the
// name above. Computes the path only; creates nothing.
std::filesystem::path signin_dir();

enum class DirOpen : std::uint8_t {
  existing,        // open only; never create or change it
  create,          // create it (0700, parents as mkdir -p) when missing
  create_private,  // the same, and narrow an existing one of ours to 0700
};

// Opens the sign-in directory safely. The directory may sit in the shared temporary
// folder under a predictable name, so it must not be a symlink, must be owned by
// this user and must not be writable by others. With DirOpen::create_private its mode
// is also narrowed to 0700 (only ever on a directory this user owns).
std::expected<UniqueFd, std::string> open_signin_dir(const std::filesystem::path& dir, DirOpen how);

}  // namespace vesko::signin
