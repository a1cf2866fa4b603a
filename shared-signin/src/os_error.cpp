#include "shared-signin/src/os_error.h"

#include <cstring>

namespace vesko::signin {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace vesko::signin
