#include "shared-signin/signin_failure.h"

namespace vesko::signin {

std::string_view signin_failure_word(SigninFailure failure) {
  switch (failure) {
    case SigninFailure::busy:
      return "busy";
    case SigninFailure::refused:
      return "refused";
    case SigninFailure::no_vault:
      return "no-vault";
    case SigninFailure::unavailable:
      return "unavailable";
    case SigninFailure::bad_reply:
      return "bad-reply";
    case SigninFailure::bad_token:
      return "bad-token";
    case SigninFailure::bad_ticket:
      return "bad-ticket";
    case SigninFailure::worker:
      return "worker";
  }
  return "worker";
}

SigninFailure signin_failure_from(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::refused:
      return SigninFailure::refused;
    case HttpFailure::unavailable:
      return SigninFailure::unavailable;
    case HttpFailure::bad_reply:
      return SigninFailure::bad_reply;
  }
  return SigninFailure::unavailable;
}

}  // namespace vesko::signin
