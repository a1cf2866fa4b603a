/*
 * Carries a command's answer back to its caller and reads its arguments. Resolver holds a one-time
 * callback and rejects the call if it is dropped while still pending. ArgReader's typed readers go
 * through one lookup and share the helpers that word their errors, so a handler can pass a failure
 * straight to the resolver.
 */
#include "webview/ipc.h"

#include <cmath>
#include <limits>

namespace wv {

Resolver::Resolver(std::string command, Answer answer)
    : command_(std::move(command)), answer_(std::move(answer)) {}

Resolver::Resolver(Resolver&& other) noexcept
    : command_(std::move(other.command_)), answer_(std::move(other.answer_)) {
  // A moved-from move_only_function has an unspecified state. Without this reset the source's
  // destructor could take itself for pending and answer too.
  other.answer_ = nullptr;
}

Resolver& Resolver::operator=(Resolver&& other) noexcept {
  if (this != &other) {
    // The call held so far would lose its callback here, so it is rejected before the new one
    // takes its place.
    if (answer_) resolve(std::unexpected("command " + command_ + " was dropped without an answer"));
    command_ = std::move(other.command_);
    answer_ = std::move(other.answer_);
    other.answer_ = nullptr;
  }
  return *this;
}

// The callback may run inside this destructor, so it must not throw: an exception leaving a
// destructor ends the program.
Resolver::~Resolver() {
  if (answer_) resolve(std::unexpected("command " + command_ + " ended without an answer"));
}

void Resolver::resolve(CommandResult result) {
  if (!answer_) return;
  // Emptied before the call, so a nested resolve finds nothing to answer, and the callback stays
  // alive even if it destroys this resolver. Later results are ignored. No lock guards answer_, so
  // two threads must not use one resolver at the same time.
  Answer answer = std::move(answer_);
  answer_ = nullptr;
  answer(std::move(result));
}

namespace {

// Words the offending value for a type error: -3 becomes "integer `-3`", while arrays and objects
// are named without their contents.
std::string json_kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string ArgReader::invalid(std::string_view key, std::string_view message) const {
  return "invalid args `" + std::string(key) + "` for command `" + call_.command +
         "`: " + std::string(message);
}

// Has three outcomes: an error, a null pointer for an absent optional key, or a pointer into
// call_.args that holds only while those arguments stay unchanged.
std::expected<const Json*, std::string> ArgReader::lookup(std::string_view key,
                                                          bool required) const {
  // A bytes payload has no keys, so even an optional key is an error here, not an absent value.
  if (call_.bytes_payload) {
    return std::unexpected(invalid(key, "command " + call_.command + " expected a value for key " +
                                            std::string(key) +
                                            " but the IPC call used a bytes payload"));
  }
  const Json* found = nullptr;
  // Arguments that are not an object behave like an empty one.
  if (call_.args.is_object()) {
    auto it = call_.args.find(key);
    if (it != call_.args.end()) found = &*it;
  }
  // A required key given as null is answered as a value of the wrong type by the caller.
  if (!found && required) {
    return std::unexpected(
        invalid(key, "command " + call_.command + " missing required key " + std::string(key)));
  }
  return found;
}

// For key "id" of command "save", the value -1 read as u64 gives "invalid args `id` for command
// `save`: invalid type: integer `-1`, expected u64".
std::string ArgReader::wrong_type(std::string_view key, const Json& value,
                                  std::string_view expected) const {
  return invalid(key, "invalid type: " + json_kind(value) + ", expected " + std::string(expected));
}

template <typename T, typename Fits>
std::expected<std::optional<T>, std::string> ArgReader::read_optional(std::string_view key,
                                                                      std::string_view expected,
                                                                      Fits fits) const {
  auto v = lookup(key, false);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return std::optional<T>{};
  // The test must come before get, which converts between number types without complaint and
  // throws on other mismatches.
  if (!fits(**v)) return std::unexpected(wrong_type(key, **v, expected));
  return (*v)->template get<T>();
}

std::expected<std::string, std::string> ArgReader::string(std::string_view key) const {
  auto s = borrowed_string(key);
  if (!s) return std::unexpected(s.error());
  return std::string(*s);
}

// The view points into the string stored in the call's arguments, so changing or moving them may
// invalidate it. A null value passes lookup and is refused here as a wrong type.
std::expected<std::string_view, std::string> ArgReader::borrowed_string(
    std::string_view key) const {
  auto v = lookup(key, true);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(wrong_type(key, **v, "a string"));
  return (*v)->get_ref<const std::string&>();
}

std::expected<std::optional<std::string>, std::string> ArgReader::opt_string(
    std::string_view key) const {
  return read_optional<std::string>(key, "a string", [](const Json& v) { return v.is_string(); });
}

std::expected<std::optional<std::uint64_t>, std::string> ArgReader::opt_u64(
    std::string_view key) const {
  // nlohmann converts -1 and 1.5 to u64 silently: only a true unsigned integer is accepted.
  return read_optional<std::uint64_t>(key, "u64",
                                      [](const Json& v) { return v.is_number_unsigned(); });
}

std::expected<std::optional<std::uint32_t>, std::string> ArgReader::opt_u32(
    std::string_view key) const {
  return read_optional<std::uint32_t>(key, "u32", [](const Json& v) {
    // The range is checked at 64 bits, because narrowing first would turn 4294967296 into 0.
    return v.is_number_unsigned() &&
           v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
  });
}

std::expected<std::optional<double>, std::string> ArgReader::opt_f64(std::string_view key) const {
  // Integers are accepted too: 3 reads as 3.0, and those beyond 2^53 may be rounded.
  return read_optional<double>(key, "f64", [](const Json& v) { return v.is_number(); });
}

// Reads no arguments, so it also works for a call with a bytes payload.
std::expected<std::string, std::string> ArgReader::window() const {
  if (!call_.webview.is_window) return std::unexpected("current webview is not a WebviewWindow");
  return call_.webview.label;
}

// Only builds the text; the caller finds out that the state is absent and rejects the call.
std::string ArgReader::state_not_managed(std::string_view key) const {
  return "state not managed for field `" + std::string(key) + "` on command `" + call_.command +
         "`. You must call `.manage()` before using this command";
}

}  // namespace wv
