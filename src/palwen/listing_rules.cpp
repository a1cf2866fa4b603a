#include "src/palwen/listing_rules.h"

#include "common/ascii.h"

namespace vesko::palwen {

bool is_listed_name(std::string_view file_name) {
  return ascii_lower(file_name).ends_with(".appimage");
}

std::string listing_name(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".AppImage";
  while (file_name.ends_with(kSuffix)) file_name.remove_suffix(kSuffix.size());
  return std::string(file_name);
}

std::string listing_version(std::string_view file_name) {
  auto is_piece_char = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  std::size_t i = 0;
  while (i <= file_name.size()) {
    std::size_t end = i;
    while (end < file_name.size() && is_piece_char(file_name[end])) ++end;
    std::string_view piece = file_name.substr(i, end - i);
    if (!piece.empty() && piece[0] >= '0' && piece[0] <= '9' &&
        piece.find('.') != std::string_view::npos) {
      std::size_t first = piece.find_first_not_of('.');
      std::size_t last = piece.find_last_not_of('.');
      return std::string(piece.substr(first, last - first + 1));
    }
    i = end + 1;  // the cut belongs to no piece
  }
  return {};
}

}  // namespace vesko::palwen
