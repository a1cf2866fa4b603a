#pragma once
// Argument texts that a page sent ahead of their call, held until the call takes them.
//
// The engine copies a script message's text several times on the main thread before the layer
// sees it, which for the texts of chunked uploads (megabytes) costs far more than the command.
// The page API therefore sends a large argument text as the body of a request to the upload
// address, whose bytes arrive in one copy, and then posts the call with the upload's id in its
// place, in order with its other calls. The text is parsed off the main thread before the page
// hears back, so the call finds its arguments ready. Main thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "webview/ipc.h"

namespace wv {

class UploadStore {
 public:
  // Room for a page's uploads that were sent and not yet taken: a page that keeps its calls in
  // order has at most a few on the way, so these bounds only stop a runaway page.
  static constexpr std::size_t kMaxPending = 32;
  static constexpr std::size_t kMaxBytes = std::size_t{512} << 20;

  // Keeps the arguments parsed from a text of `size` bytes for the window `label` and answers
  // their id, or why they can't be kept. A refused upload costs the page nothing but speed: it
  // then sends the text with the call. `args` is discarded when the text was not JSON.
  std::expected<std::string, std::string> put(std::string_view label, Json args, std::size_t size);
  // Whether a text of `size` more bytes would still be kept; lets the reader stop early.
  bool has_room(std::size_t size) const;
  // The arguments of upload `id`, if the window `label` sent it and it has not been taken yet.
  std::optional<Json> take(std::string_view label, std::string_view id);
  // Forgets every upload of the window `label` (its document is gone).
  void drop(std::string_view label);

  std::size_t pending() const { return items_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Item {
    std::string id;
    std::string label;
    Json args;
    std::size_t size;
  };
  std::deque<Item> items_;  // oldest first; a page takes its uploads in the order it sent them
  std::size_t bytes_ = 0;
  std::uint64_t next_id_ = 1;
};

}  // namespace wv
