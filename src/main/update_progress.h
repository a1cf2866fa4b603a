#pragma once
// The payload of "vesko://update-progress", which the page reads to draw its progress bar.
#include <cstdint>

#include "webview/ipc.h"

namespace vesko::shell {

inline constexpr char kUpdateProgressEvent[] = "vesko://update-progress";

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = 0;
};

// -1 when nothing was announced; else received / total in whole percent, halves away from
// zero, never above 100.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// {"received":…,"total":…,"percent":…}, keys in this order.
wv::Json progress_payload(const UpdateProgress& progress);

}  // namespace vesko::shell
