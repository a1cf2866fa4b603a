#pragma once
// A command call as the layer hands it to the application's invoke handler.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wv {

using Json = nlohmann::ordered_json;

// A command's answer: a value (resolves the page's promise) or an error text (rejects it with
// that text itself).
using CommandResult = std::expected<Json, std::string>;

// Answers one call exactly once, from any thread. A resolver dropped without an answer rejects
// the call, so a handler that never answers can't look like a success to the page.
class Resolver {
 public:
  // Move-only, so an answer may own what it answers through (the engine's pending reply).
  using Answer = std::move_only_function<void(CommandResult)>;
  Resolver(std::string command, Answer answer);
  Resolver(Resolver&&) noexcept;
  Resolver& operator=(Resolver&&) noexcept;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  void resolve(CommandResult result);
  bool answered() const { return !answer_; }

 private:
  std::string command_;
  Answer answer_;
};

class Application;

// The calling web view: its window label. Everything else is looked up through the
// application when needed, so a call that answers later holds no pointer to a window.
struct CallingWebview {
  std::string label;
  bool is_window = true;  // every web view of this layer lives in a window
};

struct Invoke {
  std::string command;
  Json args;                   // an object, or null when the page passed none
  bool bytes_payload = false;  // the page passed raw bytes instead of an object
  CallingWebview webview;
  Resolver resolver;
};

// Reads a call's arguments by key, with the layer's texts for every failure.
class ArgReader {
 public:
  explicit ArgReader(const Invoke& call) : call_(call) {}

  std::expected<std::string, std::string> string(std::string_view key) const;
  // The same without a copy, for megabytes of text; valid as long as the call.
  std::expected<std::string_view, std::string> borrowed_string(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> opt_string(std::string_view key) const;
  std::expected<std::optional<std::uint64_t>, std::string> opt_u64(std::string_view key) const;
  std::expected<std::optional<double>, std::string> opt_f64(std::string_view key) const;
  std::expected<std::optional<std::uint32_t>, std::string> opt_u32(std::string_view key) const;
  // The calling window's label; fails only for a web view outside a window.
  std::expected<std::string, std::string> window() const;
  // A managed-state field that was never registered.
  std::string state_not_managed(std::string_view key) const;

 private:
  std::expected<const Json*, std::string> lookup(std::string_view key, bool required) const;
  // An optional key: none when absent or null, the value when `fits` holds, else a type error.
  template <typename T, typename Fits>
  std::expected<std::optional<T>, std::string> read_optional(std::string_view key,
                                                             std::string_view expected,
                                                             Fits fits) const;
  std::string invalid(std::string_view key, std::string_view message) const;
  std::string wrong_type(std::string_view key, const Json& value, std::string_view expected) const;
  const Invoke& call_;
};

}  // namespace wv
