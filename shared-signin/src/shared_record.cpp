#include "shared-signin/shared_record.h"

#include <algorithm>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "shared-signin/clock.h"
#include "shared-signin/vault.h"

namespace vesko::signin {
namespace {

using nlohmann::json;

constexpr std::size_t kUserIdMax = 64;
constexpr std::size_t kTokenMin = 16;
constexpr std::size_t kTokenMax = 4096;

bool is_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool user_id_ok(std::string_view id) {
  return !id.empty() && id.size() <= kUserIdMax && std::all_of(id.begin(), id.end(), [](char c) {
    return is_alnum(c) || c == '_' || c == '-';
  });
}

bool refresh_token_ok(std::string_view token) {
  return token.size() >= kTokenMin && token.size() <= kTokenMax && !token_has_bad_char(token);
}

bool record_ok(const SharedRecord& r) {
  return r.v == 1 && user_id_ok(r.user_id) && refresh_token_ok(r.refresh_token);
}

// Number kinds are checked before reading: the JSON library converts a negative or
// fractional number to an unsigned one silently.
bool read_v(const json& j, std::uint8_t& out) {
  if (!j.is_number_unsigned()) return false;
  auto n = j.get<std::uint64_t>();
  if (n > 255) return false;
  out = static_cast<std::uint8_t>(n);
  return true;
}

bool read_i64(const json& j, std::int64_t& out) {
  if (j.is_number_unsigned()) {
    auto n = j.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(n);
    return true;
  }
  if (j.is_number_integer()) {
    out = j.get<std::int64_t>();
    return true;
  }
  return false;
}

bool read_text(const json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

}  // namespace

bool token_has_bad_char(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    return !(is_alnum(c) || c == '+' || c == '/' || c == '=' || c == '.' || c == '_' || c == '~' ||
             c == '-');
  });
}

std::optional<SharedRecord> shared_record_new(std::string_view user_id,
                                              std::string_view refresh_token) {
  if (!user_id_ok(user_id) || !refresh_token_ok(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_ms()};
}

std::string shared_record_to_json(const SharedRecord& record) {
  nlohmann::ordered_json j;
  j["v"] = record.v;
  j["user_id"] = record.user_id;
  j["refresh_token"] = record.refresh_token;
  j["updated_at"] = record.updated_at;
  // Records that pass the checks are ASCII; a hand-made one with other bytes must
  // not throw here.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<SharedRecord> shared_record_from_json(std::string_view text) {
  // The parsed value keeps only the last of a repeated key; a repeated field of the
  // record is malformed, so the keys of the top-level object are watched here.
  bool repeated = false;
  std::set<std::string> seen;
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if ((key == "v" || key == "user_id" || key == "refresh_token" || key == "updated_at") &&
          !seen.insert(key).second) {
        repeated = true;
      }
    }
    return true;
  };
  json j = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (j.is_discarded() || repeated) return std::nullopt;

  SharedRecord r;
  r.updated_at = 0;
  if (j.is_object()) {
    auto v = j.find("v");
    auto id = j.find("user_id");
    auto token = j.find("refresh_token");
    if (v == j.end() || id == j.end() || token == j.end()) return std::nullopt;
    if (!read_v(*v, r.v) || !read_text(*id, r.user_id) || !read_text(*token, r.refresh_token)) {
      return std::nullopt;
    }
    if (auto at = j.find("updated_at"); at != j.end() && !read_i64(*at, r.updated_at)) {
      return std::nullopt;
    }
  } else if (j.is_array()) {
    if (j.size() < 3 || j.size() > 4) return std::nullopt;
    if (!read_v(j[0], r.v) || !read_text(j[1], r.user_id) || !read_text(j[2], r.refresh_token)) {
      return std::nullopt;
    }
    if (j.size() == 4 && !read_i64(j[3], r.updated_at)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!record_ok(r)) return std::nullopt;
  return r;
}

std::expected<void, std::string> store_shared_record(const SigninContext& ctx,
                                                     std::string_view json_text) {
  auto entry = open_vault_entry(ctx);
  if (!entry) return std::unexpected(std::move(entry).error());
  return entry->write(json_text);
}

std::expected<void, std::string> delete_shared_record(const SigninContext& ctx) {
  auto entry = open_vault_entry(ctx);
  if (!entry) return std::unexpected(std::move(entry).error());
  return entry->remove();
}

namespace {

std::expected<std::optional<SharedRecord>, std::string> record_from(
    std::expected<std::optional<std::string>, std::string> secret) {
  if (!secret) return std::unexpected(std::move(secret).error());
  if (!*secret) return std::optional<SharedRecord>();
  return shared_record_from_json(**secret);
}

}  // namespace

std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    const SigninContext& ctx) {
  auto entry = open_vault_entry(ctx);
  if (!entry) return std::unexpected(std::move(entry).error());
  return record_from(entry->read());
}

std::expected<std::optional<SharedRecord>, std::string> peek_shared_record(
    const SigninContext& ctx) {
  auto entry = open_vault_entry(ctx);
  if (!entry) return std::unexpected(std::move(entry).error());
  return record_from(entry->read_without_unlock());
}

}  // namespace vesko::signin
