#include "url/url.h"

#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/unicode_text.h"
#include "url/failure_texts.h"
#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/special_scheme.h"

namespace whatwg {
namespace {

using vesko::ascii_lower;
using vesko::equals_ascii_ignoring_case;
using vesko::is_ascii_alpha;
using vesko::is_ascii_digit;

constexpr char kEof = '\0';  // the parser tells the end apart by position, never by this value

// ---- Paths -----------------------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool is_single_dot(std::string_view s) {
  return s == "." || equals_ascii_ignoring_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ascii_ignoring_case(s, ".%2e") ||
         equals_ascii_ignoring_case(s, "%2e.") || equals_ascii_ignoring_case(s, "%2e%2e");
}

enum class State {
  kSchemeStart,
  kScheme,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kPathOrAuthority,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The basic URL parser without a base URL or a state override.
class Parser {
 public:
  explicit Parser(std::string input) : in_(std::move(input)) {}

  std::expected<Url, std::string> run() {
    for (p_ = 0;; ++p_) {
      const bool eof = p_ >= in_.size();
      const char c = eof ? kEof : in_[p_];
      if (auto failure = step(c, eof)) return std::unexpected(std::move(*failure));
      // A state may step back at the end to hand the end to the next state.
      if (eof && p_ >= in_.size()) break;
    }
    if (!opaque_path_) {
      for (const auto& segment : segments_) {
        url_.path += '/';
        url_.path += segment;
      }
    }
    return std::move(url_);
  }

 private:
  std::string_view remaining() const {
    return p_ + 1 < in_.size() ? std::string_view(in_).substr(p_ + 1) : std::string_view();
  }

  // Moves back one position; the loop's increment then hands the same character in again.
  void reprocess() { --p_; }

  void shorten_path() {
    if (url_.scheme == "file" && segments_.size() == 1 &&
        is_normalized_windows_drive_letter(segments_[0])) {
      return;
    }
    if (!segments_.empty()) segments_.pop_back();
  }

  bool special() const { return special_; }

  // Parses the buffer as the host and moves on to `next`; the failure text otherwise.
  std::optional<std::string> take_host(State next) {
    auto host = parse_host(buffer_, special());
    if (!host) return host.error();
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = next;
    return std::nullopt;
  }

  // Ends of an authority or path component. For special schemes '\' counts as '/'.
  bool ends_component(char c, bool eof) const {
    return eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  // Runs the current state on `c` (or on the end of the input when `eof`). Each state is a
  // function named after the standard's state.
  std::optional<std::string> step(char c, bool eof) {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start_state(c, eof);
      case State::kScheme:
        return scheme_state(c, eof);
      case State::kSpecialAuthoritySlashes:
        return special_authority_slashes_state(c, eof);
      case State::kSpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes_state(c, eof);
      case State::kPathOrAuthority:
        return path_or_authority_state(c, eof);
      case State::kAuthority:
        return authority_state(c, eof);
      case State::kHost:
        return host_state(c, eof);
      case State::kPort:
        return port_state(c, eof);
      case State::kFile:
        return file_state(c, eof);
      case State::kFileSlash:
        return file_slash_state(c, eof);
      case State::kFileHost:
        return file_host_state(c, eof);
      case State::kPathStart:
        return path_start_state(c, eof);
      case State::kPath:
        return path_state(c, eof);
      case State::kOpaquePath:
        return opaque_path_state(c, eof);
      case State::kQuery:
        return query_state(c, eof);
      case State::kFragment:
        return fragment_state(c, eof);
    }
    return std::nullopt;
  }

  // The scheme start state: a scheme begins with an ASCII letter.
  std::optional<std::string> scheme_start_state(char c, bool eof) {
    if (!eof && is_ascii_alpha(c)) {
      buffer_ += ascii_lower(c);
      state_ = State::kScheme;
      return std::nullopt;
    }
    return kMissingScheme;
  }

  // The scheme state: the scheme runs to the first ':', which picks what follows it.
  std::optional<std::string> scheme_state(char c, bool eof) {
    if (!eof && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
      buffer_ += ascii_lower(c);
      return std::nullopt;
    }
    if (eof || c != ':') return kMissingScheme;
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    special_ = is_special_scheme(url_.scheme);
    if (url_.scheme == "file") {
      state_ = State::kFile;
    } else if (special()) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::kPathOrAuthority;
      ++p_;
    } else {
      opaque_path_ = true;
      state_ = State::kOpaquePath;
    }
    return std::nullopt;
  }

  // The special authority slashes state: "//" is expected, and is not required.
  std::optional<std::string> special_authority_slashes_state(char c, bool eof) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    if (!eof && c == '/' && remaining().starts_with('/')) {
      ++p_;
    } else {
      reprocess();
    }
    return std::nullopt;
  }

  // The special authority ignore slashes state: any further slashes and backslashes go.
  std::optional<std::string> special_authority_ignore_slashes_state(char c, bool eof) {
    if (eof || (c != '/' && c != '\\')) {
      state_ = State::kAuthority;
      reprocess();
    }
    return std::nullopt;
  }

  // The path or authority state: after "scheme:/", a second '/' starts an authority.
  std::optional<std::string> path_or_authority_state(char c, bool eof) {
    if (!eof && c == '/') {
      state_ = State::kAuthority;
    } else {
      state_ = State::kPath;
      reprocess();
    }
    return std::nullopt;
  }

  // The authority state: everything up to the last '@' is userinfo; then the host is read again
  // from its start.
  std::optional<std::string> authority_state(char c, bool eof) {
    if (!eof && c == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char b : buffer_) {
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_encoded(password_token_seen_ ? url_.password : url_.username, b,
                       EncodeSet::kUserinfo);
      }
      buffer_.clear();
    } else if (ends_component(c, eof)) {
      if (at_sign_seen_ && buffer_.empty()) return kMissingHost;
      p_ -= buffer_.size() + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_ += c;
    }
    return std::nullopt;
  }

  // The host state (also the hostname state): the host runs to a ':' outside brackets or to the end
  // of the authority.
  std::optional<std::string> host_state(char c, bool eof) {
    if (!eof && c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return kMissingHost;
      return take_host(State::kPort);
    } else if (ends_component(c, eof)) {
      reprocess();
      if (special() && buffer_.empty()) return kMissingHost;
      return take_host(State::kPathStart);
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += c;
    }
    return std::nullopt;
  }

  // The port state: decimal digits up to 65535; the scheme's default port is dropped.
  std::optional<std::string> port_state(char c, bool eof) {
    if (!eof && is_ascii_digit(c)) {
      buffer_ += c;
    } else if (ends_component(c, eof)) {
      if (!buffer_.empty()) {
        std::uint32_t port = 0;
        for (char d : buffer_) {
          port = port * 10 + (d - '0');
          if (port > 65535) return kInvalidPort;
        }
        if (default_port(url_.scheme) == port) {
          url_.port.reset();
        } else {
          url_.port = static_cast<std::uint16_t>(port);
        }
        buffer_.clear();
      }
      state_ = State::kPathStart;
      reprocess();
    } else {
      return kInvalidPort;
    }
    return std::nullopt;
  }

  // The file state: a file URL always has a host, empty by default.
  std::optional<std::string> file_state(char c, bool eof) {
    url_.host = "";
    if (!eof && (c == '/' || c == '\\')) {
      state_ = State::kFileSlash;
    } else {
      state_ = State::kPath;
      reprocess();
    }
    return std::nullopt;
  }

  // The file slash state: a second slash starts the file host.
  std::optional<std::string> file_slash_state(char c, bool eof) {
    if (!eof && (c == '/' || c == '\\')) {
      state_ = State::kFileHost;
    } else {
      state_ = State::kPath;
      reprocess();
    }
    return std::nullopt;
  }

  // The file host state: a Windows drive letter here is a path, "localhost" is the empty host.
  std::optional<std::string> file_host_state(char c, bool eof) {
    if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
      reprocess();
      if (is_windows_drive_letter(buffer_)) {
        // The drive letter stays in the buffer and becomes the first path segment.
        state_ = State::kPath;
      } else if (buffer_.empty()) {
        url_.host = "";
        state_ = State::kPathStart;
      } else {
        auto host = parse_host(buffer_, true);
        if (!host) return host.error();
        url_.host = *host == "localhost" ? "" : std::move(*host);
        buffer_.clear();
        state_ = State::kPathStart;
      }
    } else {
      buffer_ += c;
    }
    return std::nullopt;
  }

  // The path start state: the path begins, or a query or fragment begins without one.
  std::optional<std::string> path_start_state(char c, bool eof) {
    if (special()) {
      state_ = State::kPath;
      if (eof || (c != '/' && c != '\\')) reprocess();
    } else if (!eof && c == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (!eof && c == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (!eof) {
      state_ = State::kPath;
      if (c != '/') reprocess();
    }
    return std::nullopt;
  }

  // The path state: one segment at a time, with "." and ".." segments resolved.
  std::optional<std::string> path_state(char c, bool eof) {
    if (ends_component(c, eof)) {
      const bool slash = !eof && (c == '/' || (special() && c == '\\'));
      if (is_double_dot(buffer_)) {
        shorten_path();
        if (!slash) segments_.emplace_back();
      } else if (is_single_dot(buffer_)) {
        if (!slash) segments_.emplace_back();
      } else {
        if (url_.scheme == "file" && segments_.empty() && is_windows_drive_letter(buffer_)) {
          buffer_[1] = ':';
        }
        segments_.push_back(std::move(buffer_));
      }
      buffer_.clear();
      if (!eof && c == '?') {
        url_.query = "";
        state_ = State::kQuery;
      } else if (!eof && c == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      }
    } else {
      append_encoded(buffer_, c, EncodeSet::kPath);
    }
    return std::nullopt;
  }

  // The opaque path state: a non-special URL without "/" after its scheme keeps its path as it is.
  std::optional<std::string> opaque_path_state(char c, bool eof) {
    if (!eof && c == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (!eof && c == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (!eof) {
      append_encoded(url_.path, c, EncodeSet::kC0Control);
    }
    return std::nullopt;
  }

  // The query state: the query is encoded as a whole once it ends.
  std::optional<std::string> query_state(char c, bool eof) {
    if (eof || c == '#') {
      const auto set = special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
      for (char b : buffer_) append_encoded(*url_.query, b, set);
      buffer_.clear();
      if (!eof) {
        url_.fragment = "";
        state_ = State::kFragment;
      }
    } else {
      buffer_ += c;
    }
    return std::nullopt;
  }

  // The fragment state: everything to the end.
  std::optional<std::string> fragment_state(char c, bool eof) {
    if (!eof) append_encoded(*url_.fragment, c, EncodeSet::kFragment);
    return std::nullopt;
  }

  std::string in_;
  std::size_t p_ = 0;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  Url url_;
  std::vector<std::string> segments_;
  bool special_ = false;
  bool opaque_path_ = false;
  bool at_sign_seen_ = false;
  bool password_token_seen_ = false;
  bool inside_brackets_ = false;
};

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view input) {
  if (!vesko::valid_utf8(input)) return std::unexpected(kInvalidUtf8);
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return Parser(std::move(cleaned)).run();
}

}  // namespace whatwg
