#pragma once
// An internal fault: content fixed at build time turned out wrong. Nothing can recover from
// that, so the message goes to standard error and the process aborts.
#include <source_location>
#include <string>
#include <string_view>

#include "common/fatal.h"

namespace vesko::config {

[[noreturn]] inline void internal_fault(
    std::string_view what, std::source_location where = std::source_location::current()) {
  fatal("internal fault at " + std::string(where.file_name()) + ":" + std::to_string(where.line()) +
        ": " + std::string(what));
}

}  // namespace vesko::config
