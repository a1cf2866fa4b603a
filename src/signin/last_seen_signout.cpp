#include "src/signin/last_seen_signout.h"

namespace vesko::signin {

std::atomic<std::int64_t> LAST_SEEN_SIGNOUT{0};

}  // namespace vesko::signin
