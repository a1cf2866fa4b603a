#pragma once

namespace vesko::signin {

// Makes a write to a closed socket or pipe an EPIPE error instead of a fatal signal
// (TLS writes on worker threads). Call once at program start. GLib's spawn functions
// give their children the default disposition back; a child started by other means
// inherits the ignored signal.
void ignore_sigpipe();

}  // namespace vesko::signin
