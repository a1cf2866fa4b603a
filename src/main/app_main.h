#pragma once

namespace vesko::shell {

// Builds the configuration, prepares the environment, chooses the start address and title, and
// hands the main thread to the web-view layer. Never returns.
[[noreturn]] void app_main(int argc, char** argv);

}  // namespace vesko::shell
