#pragma once
// What every caller of the shared sign-in library builds for itself, e.g.
// `SigninContext ctx{.dir = signin_dir()};` gives the shipped entry, lock wait and client.
#include <chrono>
#include <filesystem>
#include <string>

#include "shared-signin/net.h"

namespace vesko::signin {

// The credential-store entry every application of the maker shares.
inline constexpr char kVaultService[] = "ir.vesko.desktop.signin";
inline constexpr char kVaultAccount[] = "shared";
inline constexpr std::chrono::seconds kLockTimeout{3};

struct SigninContext {
  std::string service = kVaultService;
  std::string account = kVaultAccount;
  std::filesystem::path dir;
  std::chrono::nanoseconds lock_timeout = kLockTimeout;
  SigninHttpClient client = signin_http_client();
};

}  // namespace vesko::signin
