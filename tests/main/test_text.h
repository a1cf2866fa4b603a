#pragma once
// Small helpers shared by the shell core's tests.
#include <string>

#include "common/build_config.h"

namespace vesko::shell {

inline const std::string kHost = vesko::build::kAppHost;

// ASCII capitals, as a user might type a scheme or host.
inline std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

}  // namespace vesko::shell
