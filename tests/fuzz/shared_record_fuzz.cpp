// The shared record reader on any secret text. A record it answers must keep the record's
// rules, and its JSON form must read back to the same record; the maker's other applications
// store what this one writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared-signin/shared_record.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using vesko::fuzz::check;

bool only(std::string_view text, std::string_view extra) {
  for (char c : text) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesko::signin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = shared_record_from_json(text);
  if (!record) return 0;
  check(record->v == 1, "a record of another version", text);
  check(!record->user_id.empty() && record->user_id.size() <= 64 && only(record->user_id, "_-"),
        "a user id outside its rules", record->user_id);
  check(record->refresh_token.size() >= 16 && record->refresh_token.size() <= 4096 &&
            only(record->refresh_token, "+/=._~-") && !token_has_bad_char(record->refresh_token),
        "a refresh token outside its rules", record->refresh_token);

  const std::string json = shared_record_to_json(*record);
  check(json.starts_with("{\"v\":1,\"user_id\":\""), "the JSON form's keys out of order", json);
  auto again = shared_record_from_json(json);
  check(again.has_value(), "the JSON form of a record does not read back", json);
  check(again->user_id == record->user_id && again->refresh_token == record->refresh_token &&
            again->updated_at == record->updated_at && again->v == record->v,
        "the JSON form reads back as another record", json);
  check(shared_record_to_json(*again) == json, "the JSON form is not stable", json);
  // The same fields through the record's maker, as the sign-in commands build records.
  check(shared_record_new(record->user_id, record->refresh_token).has_value(),
        "a loaded record's fields refused by shared_record_new", json);
  return 0;
}
