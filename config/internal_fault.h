#pragma once
// An internal fault: content fixed at build time turned out wrong. Nothing can recover from
// that, so the message goes to standard error and the process aborts.
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace vesko::config {

[[noreturn]] inline void internal_fault(
    std::string_view what, std::source_location where = std::source_location::current()) {
  std::fprintf(stderr, "internal fault at %s:%u: %.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace vesko::config
