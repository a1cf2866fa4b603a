// The Palwen listing's name and version rules on any file name: listed exactly for names ending
// in ".appimage" in any case; the listed name is the file name less whole trailing ".AppImage"
// parts and never ends in one; the version is what a reader of the version rule written here
// finds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/palwen/listing_rules.h"
#include "tests/fuzz/fuzz_check.h"

using vesko::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesko::palwen;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string lower(file);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  check(is_listed_name(file) == lower.ends_with(".appimage"), "listed by another rule", file);

  const std::string name = listing_name(file);
  check(!name.ends_with(".AppImage"), "the listed name keeps a .AppImage ending", name);
  std::string rebuilt = name;
  while (rebuilt.size() < file.size()) rebuilt += ".AppImage";
  check(rebuilt == file, "the listed name is not the file name less .AppImage parts", name);

  // The version by the rule, piece by piece: pieces of digits and dots between the other
  // characters; the first holding a dot and starting with a digit, less its outer dots.
  std::string want;
  std::string piece;
  for (std::size_t i = 0; i <= file.size(); ++i) {
    const bool cut = i == file.size() || !((file[i] >= '0' && file[i] <= '9') || file[i] == '.');
    if (!cut) {
      piece += file[i];
      continue;
    }
    if (!piece.empty() && piece.front() >= '0' && piece.front() <= '9' &&
        piece.find('.') != std::string::npos) {
      want = piece.substr(0, piece.find_last_not_of('.') + 1);
      break;
    }
    piece.clear();
  }
  check(listing_version(file) == want, "another version than the rule's: " + want, file);
  return 0;
}
