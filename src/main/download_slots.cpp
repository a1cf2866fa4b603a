#include "src/main/download_slots.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/glib_ptr.h"
#include "common/unicode_text.h"
#include "shared-signin/unique_fd.h"
#include "src/main/decode_base64.h"
#include "src/main/download_folder.h"
#include "src/main/installer_name.h"
#include "src/main/update_progress.h"

namespace vesko::shell {
namespace {

std::string system_error(int e) {
  return g_strerror(e);
}

// Writes all of `bytes`, retrying interrupted and short writes; the errno of a failure, or 0.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

template <typename Slot>
std::expected<std::shared_ptr<Slot>, std::string> managed(wv::Application& app,
                                                          const wv::ArgReader& reader) {
  auto slot = app.state<Slot>();
  if (!slot) return std::unexpected(reader.state_not_managed("slot"));
  return slot;
}

template <typename Slot>
wv::CommandResult begin_command(wv::Application& app, const wv::Invoke& call,
                                std::string_view folder) {
  wv::ArgReader reader(call);
  auto slot = managed<Slot>(app, reader);
  if (!slot) return std::unexpected(slot.error());
  auto filename = reader.string("filename");
  if (!filename) return std::unexpected(filename.error());
  auto total = reader.opt_u64("total");
  if (!total) return std::unexpected(total.error());
  auto path = begin_download(**slot, folder, *filename, *total);
  if (!path) return std::unexpected(path.error());
  return *path;
}

template <typename Slot>
std::expected<ChunkAppended, std::string> chunk_command(wv::Application& app,
                                                        const wv::Invoke& call) {
  wv::ArgReader reader(call);
  auto slot = managed<Slot>(app, reader);
  if (!slot) return std::unexpected(slot.error());
  auto data = reader.borrowed_string("data");
  if (!data) return std::unexpected(data.error());
  return append_chunk(**slot, *data);
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  return replace_invalid_utf8(path.native());
}

std::expected<GuardedSlot::Locked, std::string> GuardedSlot::lock() {
  std::unique_lock lock(mutex_);
  if (poisoned_) return std::unexpected(kStatePoisoned);
  return Locked(*this, std::move(lock));
}

void register_download_slots(wv::Application& app) {
  if (!app.state<UpdateSlot>()) app.manage(std::make_shared<UpdateSlot>());
  if (!app.state<PalwenSlot>()) app.manage(std::make_shared<PalwenSlot>());
}

std::expected<std::string, std::string> begin_download(GuardedSlot& slot,
                                                       std::string_view folder_name,
                                                       std::string_view filename,
                                                       std::optional<std::uint64_t> total) {
  auto name = sanitize_installer_name(filename);
  if (!name) return std::unexpected(name.error());
  auto folder = open_download_folder(folder_name);
  if (!folder) return std::unexpected(folder.error());
  auto path = create_download_file(*folder, *name);
  if (!path) return std::unexpected(path.error());
  auto locked = slot.lock();
  if (!locked) return std::unexpected(locked.error());
  **locked = DownloadSlot{*path, total.value_or(0), 0};
  return path_text(*path);
}

std::expected<ChunkAppended, std::string> append_chunk(GuardedSlot& slot, std::string_view data) {
  auto bytes = decode_base64(data);
  if (!bytes) return std::unexpected(bytes.error());
  auto locked = slot.lock();
  if (!locked) return std::unexpected(locked.error());
  DownloadSlot& s = **locked;
  if (!s.path) return std::unexpected(kNoDownload);
  if (s.received > UINT64_MAX - bytes->size()) return std::unexpected(g_strerror(EFBIG));
  int fd = open(s.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error(errno));
  signin::UniqueFd file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::unexpected(system_error(errno));
  if (int e = write_all(fd, *bytes); e != 0) {
    // A retried chunk must not land after a partial copy of itself.
    (void)ftruncate(fd, st.st_size);
    return std::unexpected(system_error(e));
  }
  s.received += bytes->size();
  return ChunkAppended{s.received, s.total};
}

std::expected<void, std::string> cancel_download(GuardedSlot& slot) {
  auto locked = slot.lock();
  if (!locked) return std::unexpected(locked.error());
  DownloadSlot& s = **locked;
  if (s.path) (void)unlink(s.path->c_str());
  s = DownloadSlot{};
  return {};
}

wv::CommandResult update_begin(wv::Application& app, const wv::Invoke& call) {
  return begin_command<UpdateSlot>(app, call, kUpdateFolder);
}

wv::CommandResult palwen_begin(wv::Application& app, const wv::Invoke& call) {
  return begin_command<PalwenSlot>(app, call, kPalwenFolder);
}

wv::CommandResult update_chunk(wv::Application& app, const wv::Invoke& call) {
  auto appended = chunk_command<UpdateSlot>(app, call);
  if (!appended) return std::unexpected(appended.error());
  // Sent after the slot's lock is released; a page that is gone just misses it.
  UpdateProgress progress{appended->received, appended->total,
                          progress_percent(appended->received, appended->total)};
  app.emit(kUpdateProgressEvent, progress_payload(progress));
  return appended->received;
}

wv::CommandResult palwen_chunk(wv::Application& app, const wv::Invoke& call) {
  auto appended = chunk_command<PalwenSlot>(app, call);
  if (!appended) return std::unexpected(appended.error());
  return appended->received;
}

wv::CommandResult palwen_cancel(wv::Application& app, const wv::Invoke& call) {
  wv::ArgReader reader(call);
  auto slot = managed<PalwenSlot>(app, reader);
  if (!slot) return std::unexpected(slot.error());
  if (auto done = cancel_download(**slot); !done) return std::unexpected(done.error());
  return nullptr;
}

}  // namespace vesko::shell
