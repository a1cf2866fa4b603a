#pragma once
// The shared sign-in switch, read from the environment at each use.
namespace vesko::signin {

// On unless VESKO_SHARED_SIGNIN, trimmed of Unicode white space, is exactly "0". An unset
// variable, or one that is not valid Unicode, means on.
bool shared_signin_enabled();

}  // namespace vesko::signin
