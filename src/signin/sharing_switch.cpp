#include "src/signin/sharing_switch.h"

#include <cstdlib>
#include <string_view>

#include "common/unicode_text.h"

namespace vesko::signin {

bool shared_signin_enabled() {
  const char* raw = std::getenv("VESKO_SHARED_SIGNIN");
  if (!raw || !valid_utf8(raw)) return true;
  return trim_white_space(raw) != "0";
}

}  // namespace vesko::signin
