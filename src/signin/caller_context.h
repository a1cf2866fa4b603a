#pragma once
// The SigninContext the shell builds for each use of the shared sign-in library: the shared
// entry's ids, the sign-in directory, the 3 s lock wait and the sign-in HTTP client.
#include <filesystem>

#include "shared-signin/signin_context.h"

namespace vesko::signin {

SigninContext caller_context(const std::filesystem::path& dir);

}  // namespace vesko::signin
