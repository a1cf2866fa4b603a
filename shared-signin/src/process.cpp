#include "shared-signin/src/process.h"

#include <signal.h>

namespace vesko::signin {

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace vesko::signin
