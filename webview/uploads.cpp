/*
 * Holds parsed arguments between a page's upload and the call that claims them: put files them
 * under a fresh id, take hands them out once, and drop clears a window's leftovers, all three
 * keeping one byte total in step.
 */
#include "webview/uploads.h"

#include <algorithm>

namespace wv {

bool UploadStore::has_room(std::size_t size) const {
  // put refuses before it adds, so the subtraction can't wrap; with 500 MiB held, 12 more fit and
  // 13 don't.
  return items_.size() < kMaxPending && size <= kMaxBytes - bytes_;
}

std::expected<std::string, std::string> UploadStore::put(std::string_view label, Json args,
                                                         std::size_t size) {
  if (!has_room(size)) return std::unexpected("too many uploads waiting for their call");
  std::string id = std::to_string(next_id_++);
  bytes_ += size;
  items_.push_back(Item{id, std::string(label), std::move(args), size});
  return id;
}

std::optional<Json> UploadStore::take(std::string_view label, std::string_view id) {
  auto it = std::ranges::find_if(items_, [&](const Item& i) { return i.id == id; });
  if (it == items_.end() || it->label != label) return std::nullopt;
  Json args = std::move(it->args);
  bytes_ -= it->size;
  items_.erase(it);
  return args;
}

void UploadStore::drop(std::string_view label) {
  std::erase_if(items_, [&](const Item& i) {
    if (i.label != label) return false;
    bytes_ -= i.size;
    return true;
  });
}

}  // namespace wv
