#pragma once
// The newest sign-out stamp this process has dealt with (ms since the Unix epoch, 0 at start).
// Written by the start-up hand-off, by forget-here and by the sign-out check, always by an
// atomic exchange, so a stamp is taken over without a lock.
#include <atomic>
#include <cstdint>

namespace vesko::signin {

extern std::atomic<std::int64_t> LAST_SEEN_SIGNOUT;

}  // namespace vesko::signin
