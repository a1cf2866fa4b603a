#include "src/main/update_progress.h"

#include <algorithm>
#include <cmath>

namespace vesko::shell {

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double share = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  return static_cast<std::int32_t>(std::min(std::round(share), 100.0));
}

wv::Json progress_payload(const UpdateProgress& progress) {
  wv::Json payload = wv::Json::object();
  payload["received"] = progress.received;
  payload["total"] = progress.total;
  payload["percent"] = progress.percent;
  return payload;
}

}  // namespace vesko::shell
