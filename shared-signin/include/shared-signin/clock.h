#pragma once
#include <cstdint>

namespace vesko::signin {

// Wall-clock milliseconds since the Unix epoch; 0 for a clock set before the epoch.
std::int64_t now_ms();

}  // namespace vesko::signin
