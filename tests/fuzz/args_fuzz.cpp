// The argument reader on arbitrary JSON text, read as the layer reads a page's arguments, with
// every reader kind on every key the text has (and one it lacks). Each answer is checked against
// what the JSON value itself says: a value only of the right kind, none only for an absent or
// null key, and otherwise an error text naming the key and the command.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "webview/ipc.h"

namespace {

using vesko::fuzz::check;
using wv::Json;

constexpr char kCommand[] = "fuzz_cmd";

// The value under `key`, or nullptr when the arguments have none.
const Json* value_of(const Json& args, const std::string& key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

void check_error(const std::string& text, const std::string& key, bool bytes_payload) {
  check(text.starts_with("invalid args `" + key + "` for command `" + kCommand + "`: "),
        "an error text that does not name the key and the command", text);
  if (bytes_payload) check(text.ends_with("but the IPC call used a bytes payload"), "bytes", text);
}

// An optional reader's answer against the value: none for absent or null, the value when
// `fits`, else an error.
template <typename T, typename Fits>
void check_optional(const std::expected<std::optional<T>, std::string>& got, const Json* v,
                    const std::string& key, bool bytes_payload, Fits fits, const char* kind) {
  const std::string what = std::string(kind) + " `" + key + "`";
  if (bytes_payload) {
    check(!got.has_value(), what + ": a bytes payload gave a value");
    return check_error(got.error(), key, true);
  }
  if (!v || v->is_null()) {
    check(got.has_value() && !got->has_value(), what + ": absent or null is not none",
          got ? "" : got.error());
    return;
  }
  if (!fits(*v)) {
    check(!got.has_value(), what + ": a value of the wrong kind was taken", v->dump());
    return check_error(got.error(), key, false);
  }
  check(got.has_value() && got->has_value(), what + ": a value of the right kind was refused",
        got ? v->dump() : got.error());
  check(**got == v->get<T>(), what + ": another value than the argument's", v->dump());
}

bool fits_u64(const Json& v) {
  return v.is_number_unsigned();
}
bool fits_u32(const Json& v) {
  return v.is_number_unsigned() &&
         v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the kind of call, the rest is the arguments' JSON text.
  const bool bytes_payload = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;  // the layer answers such a call before any reader

  wv::Invoke call{kCommand, bytes_payload ? Json() : std::move(args), bytes_payload,
                  wv::CallingWebview{"main", (data[0] & 2) == 0},
                  wv::Resolver(kCommand, [](wv::CommandResult) {})};
  wv::ArgReader reader(call);

  std::vector<std::string> keys = {"k", ""};
  if (call.args.is_object()) {
    for (const auto& [key, value] : call.args.items()) {
      if (keys.size() > 16) break;
      keys.push_back(key);
    }
  }
  for (const std::string& key : keys) {
    const Json* v = value_of(call.args, key);

    auto s = reader.string(key);
    if (bytes_payload || !v || !v->is_string()) {
      check(!s.has_value(), "string `" + key + "`: taken from a value that is none",
            v ? v->dump() : "absent");
      check_error(s.error(), key, bytes_payload);
      if (!bytes_payload && !v)
        check(s.error().find("missing required key") != std::string::npos,
              "an absent key not called missing", s.error());
    } else {
      check(s.has_value() && *s == v->get<std::string>(), "string `" + key + "`: not the value",
            s ? *s : s.error());
    }

    check_optional(
        reader.opt_string(key), v, key, bytes_payload, [](const Json& j) { return j.is_string(); },
        "opt_string");
    check_optional(reader.opt_u64(key), v, key, bytes_payload, fits_u64, "opt_u64");
    check_optional(reader.opt_u32(key), v, key, bytes_payload, fits_u32, "opt_u32");
    check_optional(
        reader.opt_f64(key), v, key, bytes_payload, [](const Json& j) { return j.is_number(); },
        "opt_f64");
    check(reader.state_not_managed(key).find("`" + key + "`") != std::string::npos,
          "the state text does not name the key");
  }
  auto window = reader.window();
  check(window.has_value() == call.webview.is_window, "the window reader");
  return 0;
}
