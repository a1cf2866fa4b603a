#include "src/signin/commands.h"

#include <future>
#include <memory>
#include <string>

#include "common/unicode_text.h"
#include "shared-signin/device_lock.h"
#include "shared-signin/logout.h"
#include "shared-signin/shared_record.h"
#include "shared-signin/signin_dir.h"
#include "shared-signin/signout_stamp.h"
#include "src/main/own_page.h"
#include "src/main/start_address.h"
#include "src/signin/caller_context.h"
#include "src/signin/last_seen_signout.h"
#include "src/signin/sharing_switch.h"
#include "src/signin/signin_log.h"
#include "src/signin/signout_watch.h"

namespace vesko::signin {
namespace {

// The own-page gate, from a worker or the main thread: the rule of the gate commands.
bool own_page(wv::Application& app, const std::string& label) {
  auto current = app.window(label).current_url();
  return current && shell::is_own_page_at(label, *current);
}

bool blank(std::string_view text) {
  return trim_white_space(text).empty();
}

std::string word(SigninFailure failure) {
  return std::string(signin_failure_word(failure));
}

// Logs "<step>: …" and passes the outcome on.
std::expected<bool, SigninFailure> logged(std::string_view step,
                                          std::expected<bool, SigninFailure> outcome) {
  std::string line(step);
  line += outcome ? ": shared record written" : ": " + word(outcome.error());
  signin_log(line);
  return outcome;
}

// The session a ticket gives becomes the shared record; the access token is not kept.
std::expected<bool, SigninFailure> store_session(const SigninContext& ctx,
                                                 std::string_view ticket) {
  auto session = request_client_session(ctx.client, ticket);
  if (!session) return std::unexpected(signin_failure_from(session.error()));
  auto record = shared_record_new(session->user_id, session->refresh_token);
  if (!record) return std::unexpected(SigninFailure::no_vault);
  if (!store_shared_record(ctx, shared_record_to_json(*record))) {
    return std::unexpected(SigninFailure::no_vault);
  }
  return true;
}

// Runs `fn` on the blocking pool from a runtime worker and waits for it; a task that ends
// abnormally answers "worker".
template <typename F>
wv::CommandResult on_pool(wv::Application& app, F&& fn) {
  std::expected<bool, SigninFailure> outcome;
  try {
    outcome = app.runtime().block_on(std::forward<F>(fn));
  } catch (...) {
    return std::unexpected(word(SigninFailure::worker));
  }
  if (!outcome) return std::unexpected(word(outcome.error()));
  return *outcome;
}

// The step both forget commands share: false when sharing is off, else the blocking forget.
wv::CommandResult forget_shared_record(wv::Application& app) {
  if (!shared_signin_enabled()) return false;
  std::filesystem::path dir = signin_dir();
  return on_pool(app, [dir] { return signin_forget_blocking(dir); });
}

}  // namespace

std::expected<bool, SigninFailure> signin_mint_blocking(const std::filesystem::path& dir,
                                                        std::string_view access) {
  if (blank(access)) return logged("mint", std::unexpected(SigninFailure::bad_token));
  SigninContext ctx = caller_context(dir);
  auto outcome = [&]() -> std::expected<bool, SigninFailure> {
    auto lock = acquire_device_lock(ctx.dir, ctx.lock_timeout);
    if (!lock) return std::unexpected(SigninFailure::busy);
    // The token goes out exactly as the page gave it.
    auto ticket = mint_ticket(ctx.client, access);
    if (!ticket) return std::unexpected(signin_failure_from(ticket.error()));
    return store_session(ctx, *ticket);
  }();  // the lock is released here, before the log line
  return logged("mint", std::move(outcome));
}

std::expected<bool, SigninFailure> signin_adopt_blocking(const std::filesystem::path& dir,
                                                         std::string_view ticket) {
  if (blank(ticket)) return logged("adopt", std::unexpected(SigninFailure::bad_ticket));
  SigninContext ctx = caller_context(dir);
  auto outcome = [&]() -> std::expected<bool, SigninFailure> {
    auto lock = acquire_device_lock(ctx.dir, ctx.lock_timeout);
    if (!lock) return std::unexpected(SigninFailure::busy);
    return store_session(ctx, ticket);
  }();
  return logged("adopt", std::move(outcome));
}

std::expected<bool, SigninFailure> signin_forget_blocking(const std::filesystem::path& dir) {
  auto existed = logout_everywhere(caller_context(dir));
  if (!existed) {
    signin_log("forget: " + word(existed.error()));
  } else {
    signin_log(*existed ? "forget: record removed" : "forget: no record");
  }
  return existed;
}

wv::CommandResult signin_state(wv::Application& app, const wv::Invoke& call) {
  auto window = wv::ArgReader(call).window();
  if (!window) return std::unexpected(window.error());
  if (!own_page(app, *window)) return std::unexpected(kNotOwnPage);
  if (!shared_signin_enabled()) return wv::Json{{"signed_in", false}};
  auto record = peek_shared_record(caller_context(signin_dir()));
  return wv::Json{{"signed_in", record && record->has_value()}};
}

namespace {

using BlockingWork = std::expected<bool, SigninFailure> (*)(const std::filesystem::path&,
                                                            std::string_view);

// Mint and share: the calling window and one text argument, the gate, the switch, then the
// blocking work on the pool.
wv::CommandResult gated_pool_command(wv::Application& app, const wv::Invoke& call,
                                     std::string_view key, BlockingWork work) {
  wv::ArgReader args(call);
  auto window = args.window();
  if (!window) return std::unexpected(window.error());
  auto text = args.string(key);
  if (!text) return std::unexpected(text.error());
  if (!own_page(app, *window)) return std::unexpected(kNotOwnPage);
  if (!shared_signin_enabled()) return false;
  std::filesystem::path dir = signin_dir();
  return on_pool(app, [dir, work, text = std::move(*text)] { return work(dir, text); });
}

}  // namespace

wv::CommandResult signin_mint(wv::Application& app, const wv::Invoke& call) {
  return gated_pool_command(app, call, "access", signin_mint_blocking);
}

wv::CommandResult signin_share(wv::Application& app, const wv::Invoke& call) {
  return gated_pool_command(app, call, "ticket", signin_adopt_blocking);
}

wv::CommandResult signin_forget(wv::Application& app, const wv::Invoke&) {
  return forget_shared_record(app);
}

wv::CommandResult signin_forget_here(wv::Application& app, const wv::Invoke& call) {
  auto window = wv::ArgReader(call).window();
  if (!window) return std::unexpected(window.error());
  if (!own_page(app, *window)) return std::unexpected(kNotOwnPage);
  auto forgot = forget_shared_record(app);
  if (!forgot) return forgot;
  // Our own sign-out is not one made elsewhere.
  LAST_SEEN_SIGNOUT.exchange(read_signed_out_at(signin_dir()));
  signin_log("forget: this app clears its cookies now");
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  sign_out_window(app.window(*window), wall_address(shell::PANEL_START_URL),
                  [done](bool) { done->set_value(); });
  // Errors of clearing and loading are ignored; a loop gone breaks the promise instead.
  try {
    finished.get();
  } catch (const std::future_error&) {
  }
  return forgot;
}

}  // namespace vesko::signin
