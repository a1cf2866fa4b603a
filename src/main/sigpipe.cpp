#include "src/main/sigpipe.h"

#include <signal.h>

namespace vesko::shell {

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace vesko::shell
