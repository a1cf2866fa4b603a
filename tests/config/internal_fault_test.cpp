#include "config/internal_fault.h"

#include <gtest/gtest.h>

#include "webview/acl.h"

namespace vesko::config {
namespace {

// The path the table build takes when a fixed pattern does not compile.
void build_with_pattern(const char* pattern) {
  auto remote = wv::RemotePattern::compile(pattern);
  if (!remote) internal_fault("origin pattern " + std::string(pattern) + ": " + remote.error());
}

TEST(InternalFaultDeathTest, NamesWhereAndAborts) {
  EXPECT_DEATH(build_with_pattern("https://app.vesko.ir:8443"),
               "internal fault at .*internal_fault_test.cpp:[0-9]+: origin pattern "
               "https://app.vesko.ir:8443: bad remote pattern");
}

}  // namespace
}  // namespace vesko::config
