#pragma once
// The page's sign-in commands: ask whether a shared record exists, write one from the page's
// own sign-in (mint) or from a ticket another application handed over (share), and remove it
// everywhere (forget; forget-here also signs this window out). Failures answer short words.
#include <expected>
#include <filesystem>
#include <string_view>

#include "shared-signin/signin_failure.h"
#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::signin {

inline constexpr char kNotOwnPage[] = "no";

// The blocking work, run on the blocking pool; each builds its own context around `dir`.
std::expected<bool, SigninFailure> signin_mint_blocking(const std::filesystem::path& dir,
                                                        std::string_view access);
std::expected<bool, SigninFailure> signin_adopt_blocking(const std::filesystem::path& dir,
                                                         std::string_view ticket);
std::expected<bool, SigninFailure> signin_forget_blocking(const std::filesystem::path& dir);

// vesko_signin_state: main thread. Reads the store without asking it to unlock, so a keyring
// prompt can never hold the window; a locked store answers not signed in.
wv::CommandResult signin_state(wv::Application& app, const wv::Invoke& call);
// The other four run on a runtime worker and wait there for their blocking task.
wv::CommandResult signin_mint(wv::Application& app, const wv::Invoke& call);
wv::CommandResult signin_share(wv::Application& app, const wv::Invoke& call);
wv::CommandResult signin_forget(wv::Application& app, const wv::Invoke& call);
wv::CommandResult signin_forget_here(wv::Application& app, const wv::Invoke& call);

}  // namespace vesko::signin
