#pragma once

namespace vesko::shell {

// Makes a write to a closed socket or pipe an EPIPE error instead of a fatal signal
// (TLS writes on worker threads). A decision for the whole process: call once at program
// start, before any thread exists. GLib's spawn functions give their children the default
// disposition back; a child started by other means inherits the ignored signal.
void ignore_sigpipe();

}  // namespace vesko::shell
