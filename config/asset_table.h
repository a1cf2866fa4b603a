#pragma once
// The embedded assets the layer's local asset scheme serves: the placeholder page, stored as a
// Brotli stream and inflated on every lookup.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesko::config {

class AssetTable {
 public:
  // The table built into the program: "/index.html" only.
  static AssetTable embedded();

  // The inflated bytes of the entry whose key equals `path` exactly, or none. Keeps no state,
  // so any thread may call it.
  std::optional<std::string> lookup(std::string_view path) const;

  // Content-security hashes for all pages and by page; both empty.
  const std::vector<std::string>& global_csp_hashes() const { return global_csp_hashes_; }
  const std::map<std::string, std::vector<std::string>, std::less<>>& page_csp_hashes() const {
    return page_csp_hashes_;
  }

 private:
  // Brotli streams by path; the bytes live in the program image.
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> entries_;
  std::vector<std::string> global_csp_hashes_;
  std::map<std::string, std::vector<std::string>, std::less<>> page_csp_hashes_;
};

// Inflates a whole Brotli stream (RFC 7932); none when it is corrupt, truncated or followed by
// further bytes.
std::optional<std::string> inflate_brotli(std::span<const std::uint8_t> stream);

}  // namespace vesko::config
