#pragma once
// Worlds for the shared sign-in tests: temporary folders, real child processes and
// the loopback HTTPS stand-in of the sign-in API.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared-signin/net.h"
#include "shared-signin/unique_fd.h"

namespace vesko::signin::test {

using Clock = std::chrono::steady_clock;

// Seconds on the steady clock since `start`, for the tests that bound a wait.
inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
};

// Runs a program to its end and collects its standard output.
RunResult run(const std::vector<std::string>& argv);

// A child process with pipes to its standard input and output.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // One line of its output without the line feed; none on end of output or time-out.
  std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void write_line(const std::string& line);
  void kill(int signal);
  // Exit code, or 128 + signal number.
  int wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  UniqueFd in_;
  UniqueFd out_;
  std::string buffered_;
  bool reaped_ = false;
};

// The helper that holds the device lock from another process.
std::string lock_holder_program();

// Writes `text` as a file's whole content.
void write_file(const std::filesystem::path& path, const std::string& text);
std::string read_file(const std::filesystem::path& path);
// Sets a file's modification time to now + offset (without following a symlink).
void set_mtime_from_now(const std::filesystem::path& path, std::chrono::nanoseconds offset);

// What the stand-in answers on one path: reply(200, "{}").delayed(3) and so on.
struct Route {
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
  double delay = 0;         // seconds before the status line
  double body_delay = 0;    // seconds after the first body byte
  bool close_mid = false;   // hang up halfway through the announced body
  std::size_t big = 0;      // answer a JSON string of this many bytes instead of `body`
  bool keep_alive = false;  // leave the connection open for the client's next request

  Route header(std::string name, std::string value) const {
    Route r = *this;
    r.headers[std::move(name)] = std::move(value);
    return r;
  }
  Route delayed(double seconds) const {
    Route r = *this;
    r.delay = seconds;
    return r;
  }
  Route body_delayed(double seconds) const {
    Route r = *this;
    r.body_delay = seconds;
    return r;
  }
  Route cut_off() const {
    Route r = *this;
    r.close_mid = true;
    return r;
  }
  Route big_body(std::size_t bytes) const {
    Route r = *this;
    r.big = bytes;
    return r;
  }
};

inline Route reply(int status, std::string body = {}) {
  Route r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// What the stand-in shows: a certificate for 127.0.0.1, one for another host only,
// or no TLS at all (plain HTTP).
enum class ServerCert { good, wrong_host, plain_http };

// Files of the test CA, made once per test process in its own temporary folder.
struct TestCerts {
  std::filesystem::path ca;        // the CA the client trusts
  std::filesystem::path other_ca;  // a CA that signed nothing the server shows
  std::filesystem::path dir;
};
const TestCerts& test_certs();

class TestServer {
 public:
  explicit TestServer(std::map<std::string, Route> routes, ServerCert cert = ServerCert::good);
  ~TestServer();

  std::string base() const {
    return std::string(plain_ ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
  }
  // A client for this server that trusts the test CA.
  SigninHttpClient client(HttpTimeouts timeouts = {}) const;
  // Every request so far: {"method", "path", "headers", "body", "peer"}, where "peer" is the
  // client's port, one per connection.
  std::vector<nlohmann::json> requests() const;

 private:
  TempDir dir_;
  std::unique_ptr<Child> process_;
  int port_ = 0;
  bool plain_ = false;
};

}  // namespace vesko::signin::test
