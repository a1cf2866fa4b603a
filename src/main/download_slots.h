#pragma once
// The two download slots that the page fills in base64 chunks, and the begin, chunk and cancel
// commands on them. One download in progress per kind: the self-updater's and Palwen's.
#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::shell {

inline constexpr char kStatePoisoned[] = "state poisoned";
inline constexpr char kNoDownload[] = "no download in progress";

struct DownloadSlot {
  std::optional<std::filesystem::path> path;  // none: no download in progress
  std::uint64_t total = 0;                    // announced size; 0 = not announced
  std::uint64_t received = 0;                 // bytes appended since begin
};

// A mutex around one DownloadSlot. A holder that unwinds (a fault midway through an update)
// poisons it: the slot may be half changed, so every later lock fails with "state poisoned".
class GuardedSlot {
 public:
  class Locked {
   public:
    DownloadSlot& operator*() { return owner_->slot_; }
    DownloadSlot* operator->() { return &owner_->slot_; }
    ~Locked() {
      if (owner_ && std::uncaught_exceptions() > unwinding_) owner_->poisoned_ = true;
    }
    Locked(Locked&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          unwinding_(other.unwinding_) {}
    Locked& operator=(Locked&&) = delete;

   private:
    friend class GuardedSlot;
    Locked(GuardedSlot& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), unwinding_(std::uncaught_exceptions()) {}
    GuardedSlot* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  std::expected<Locked, std::string> lock();

 private:
  std::mutex mutex_;  // guards poisoned_ and slot_
  bool poisoned_ = false;
  DownloadSlot slot_;
};

struct UpdateSlot : GuardedSlot {
  // Set once an installer has started: the shell is ending, and a second install starts
  // nothing. Main thread only, like the install command.
  bool installer_started = false;
};
struct PalwenSlot : GuardedSlot {};

// Registers both slots, empty, unless already there: UpdateSlot first, then PalwenSlot.
void register_download_slots(wv::Application& app);

// The steps of the commands, on a slot and a download folder name.
std::expected<std::string, std::string> begin_download(GuardedSlot& slot,
                                                       std::string_view folder_name,
                                                       std::string_view filename,
                                                       std::optional<std::uint64_t> total);
struct ChunkAppended {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};
std::expected<ChunkAppended, std::string> append_chunk(GuardedSlot& slot, std::string_view data);
std::expected<void, std::string> cancel_download(GuardedSlot& slot);

// Page commands.
wv::CommandResult update_begin(wv::Application& app, const wv::Invoke& call);
wv::CommandResult update_chunk(wv::Application& app, const wv::Invoke& call);
wv::CommandResult palwen_begin(wv::Application& app, const wv::Invoke& call);
wv::CommandResult palwen_chunk(wv::Application& app, const wv::Invoke& call);
wv::CommandResult palwen_cancel(wv::Application& app, const wv::Invoke& call);

// A path as page text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vesko::shell
