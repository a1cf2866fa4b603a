#include "src/signin/oneshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "common/fatal.h"
#include "shared-signin/logout.h"
#include "shared-signin/shared_record.h"
#include "shared-signin/signin_dir.h"
#include "src/signin/caller_context.h"
#include "src/signin/signin_log.h"

namespace vesko::signin {
namespace {

constexpr int kSignoutFailed = 2;

// A standard stream the caller closed would be handed to the next file we open (the lock file,
// the bus socket), and our result line would land in it. Park /dev/null there first.
void keep_standard_streams_apart() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

int state_query() {
  SigninContext ctx = caller_context(signin_dir());
  auto record = load_shared_record(ctx);
  bool signed_in = record && record->has_value();
  write_line(STDOUT_FILENO, signed_in ? "shared sign-in: signed in" : "shared sign-in: signed out");
  return 0;
}

int sign_out() {
  SigninContext ctx = caller_context(signin_dir());
  auto existed = logout_everywhere(ctx);
  if (!existed) {
    std::string line = "shared sign-in: sign-out failed (";
    line += signin_failure_word(existed.error());
    line += ')';
    write_line(STDERR_FILENO, line);
    return kSignoutFailed;
  }
  write_line(STDOUT_FILENO, *existed ? "shared sign-in: signed out (record removed)"
                                     : "shared sign-in: signed out (no record)");
  return 0;
}

}  // namespace

OneShot one_shot_mode(const std::vector<std::string>& args) {
  auto has = [&](std::string_view flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
  };
  if (has(kStateFlag)) return OneShot::state;
  if (has(kSignoutFlag)) return OneShot::signout;
  return OneShot::none;
}

void run_one_shot(OneShot mode) {
  if (mode == OneShot::none) fatal("no one-shot sign-in flag was given");
  keep_standard_streams_apart();
  int code = mode == OneShot::state ? state_query() : sign_out();
  std::exit(code);
}

}  // namespace vesko::signin
