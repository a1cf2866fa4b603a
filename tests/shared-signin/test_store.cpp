#include "tests/shared-signin/test_store.h"

#include <sstream>
#include <stdexcept>

#include "shared-signin/signin_context.h"
#include "tests/shared-signin/test_support.h"

namespace vesko::signin::test {

void secret_tool_store(const std::string& secret, const std::vector<std::string>& extra,
                       const std::string& collection) {
  std::vector<std::string> argv = {"sh", "-c", "printf '%s' \"$0\" | secret-tool store \"$@\"",
                                   secret, "--label=another application"};
  if (!collection.empty()) argv.push_back("--collection=" + collection);
  argv.insert(argv.end(), {"service", kVaultService, "username", kVaultAccount});
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (run(argv).exit_code != 0) throw std::runtime_error("secret-tool store failed");
}

std::vector<std::string> secrets_stored(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"secret-tool", "search",   "--all",      "service",
                                   kVaultService, "username", kVaultAccount};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::istringstream out(run(argv).out);
  std::vector<std::string> secrets;
  const std::string prefix = "secret = ";
  for (std::string line; std::getline(out, line);) {
    if (line.rfind(prefix, 0) == 0) secrets.push_back(line.substr(prefix.size()));
  }
  return secrets;
}

void lock_default_collection() {
  RunResult r =
      run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
           "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
           "['/org/freedesktop/secrets/aliases/default']"});
  // A wrong path also succeeds, with an empty list: insist on the locked path.
  if (r.exit_code != 0 || r.out.find("/org/freedesktop/secrets/") == std::string::npos ||
      r.out.find("@ao []") != std::string::npos) {
    throw std::runtime_error("cannot lock the collection: " + r.out);
  }
}

}  // namespace vesko::signin::test
