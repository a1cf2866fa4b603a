#include "tests/shared-signin/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <glib.h>

#include "common/glib_ptr.h"

namespace vesko::signin::test {
namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesko-signin-test.XXXXXX");
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests hand folders to other owners; take them back so that removal works.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::lchown(it->path().c_str(), ::geteuid(), ::getegid());
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

RunResult run(const std::vector<std::string>& argv) {
  auto args = c_argv(argv);
  gchar* out = nullptr;
  gint status = 0;
  GErrorOut err;
  RunResult result;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    nullptr, &status, err.out())) {
    result.out = err ? err.message() : "spawn failed";
    return result;
  }
  GCharPtr owned_out(out);
  result.exit_code = decode_status(status);
  result.out = out ? out : "";
  return result;
}

Child::Child(const std::vector<std::string>& argv) {
  auto args = c_argv(argv);
  GErrorOut err;
  GPid pid = 0;
  int in = -1, out = -1;
  if (!g_spawn_async_with_pipes(
          nullptr, args.data(), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
          nullptr, &pid, &in, &out, nullptr, err.out())) {
    throw std::runtime_error(err ? err.message() : "spawn failed");
  }
  pid_ = pid;
  in_.reset(in);
  out_.reset(out);
}

Child::~Child() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buf[256];
    ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

void Child::write_line(const std::string& line) {
  std::string l = line + "\n";
  [[maybe_unused]] ssize_t n = ::write(in_.get(), l.data(), l.size());
}

void Child::kill(int signal) {
  ::kill(pid_, signal);
}

int Child::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return decode_status(status);
}

std::string lock_holder_program() {
  return VESKO_SIGNIN_LOCK_HOLDER;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void set_mtime_from_now(const std::filesystem::path& path, std::chrono::nanoseconds offset) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long ns =
      static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec + offset.count();
  timespec t{static_cast<time_t>(ns / 1'000'000'000LL), static_cast<long>(ns % 1'000'000'000LL)};
  timespec both[2] = {t, t};
  if (::utimensat(AT_FDCWD, path.c_str(), both, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed for " + path.string());
  }
}

const TestCerts& test_certs() {
  static TempDir dir;
  static TestCerts certs = [] {
    RunResult r = run({"sh", VESKO_SIGNIN_TEST_SOURCE_DIR "/make_certs.sh", dir.path().string()});
    if (r.exit_code != 0) throw std::runtime_error("make_certs.sh failed");
    return TestCerts{dir / "ca.crt", dir / "other-ca.crt", dir.path()};
  }();
  return certs;
}

TestServer::TestServer(std::map<std::string, Route> routes, ServerCert cert) {
  const TestCerts& certs = test_certs();
  nlohmann::json table = nlohmann::json::object();
  for (const auto& [path, r] : routes) {
    table[path] = {{"status", r.status},
                   {"body", r.body},
                   {"headers", r.headers},
                   {"delay", r.delay},
                   {"body_delay", r.body_delay},
                   {"close_mid", r.close_mid},
                   {"big", r.big},
                   {"keep_alive", r.keep_alive}};
  }
  write_file(dir_ / "routes.json", table.dump());
  std::vector<std::string> argv = {"python3",  VESKO_SIGNIN_TEST_SOURCE_DIR "/signin_server.py",
                                   "--routes", (dir_ / "routes.json").string(),
                                   "--log",    (dir_ / "requests.log").string()};
  plain_ = cert == ServerCert::plain_http;
  if (plain_) {
    argv.push_back("--plain");
  } else {
    const std::string name = cert == ServerCert::good ? "server" : "wronghost";
    argv.insert(argv.end(), {"--cert", (certs.dir / (name + ".crt")).string(), "--key",
                             (certs.dir / (name + ".key")).string()});
  }
  process_ = std::make_unique<Child>(argv);
  auto line = process_->read_line();
  if (!line) throw std::runtime_error("the test server did not start");
  port_ = std::stoi(*line);
}

TestServer::~TestServer() = default;

SigninHttpClient TestServer::client(HttpTimeouts timeouts) const {
  SigninHttpClient c;
  c.base = base();
  c.ca_file = test_certs().ca.string();
  c.timeouts = timeouts;
  return c;
}

std::vector<nlohmann::json> TestServer::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream f(dir_ / "requests.log");
  for (std::string line; std::getline(f, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace vesko::signin::test
