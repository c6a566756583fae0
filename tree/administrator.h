#pragma once
// The administrator login that both servers know: one user name and one
// password verifier, read from the same keys by both. It passes every access
// file.
#include <string>
#include <string_view>

#include "tree/access_rights.h"
#include "tree/admin_password.h"

namespace hearth {

struct TAdministrator {
  std::string_view Username;
  const TAdminPassword& Password;

  // True when `user` and `password` are the administrator's (the user name
  // byte for byte, the password through the verifier).
  bool Accepts(std::string_view user, std::string_view password) const {
    return user == Username && Password.Matches(password);
  }
  // The same for Basic credentials, which must have been given.
  bool Accepts(const TOakAuthorization& auth) const {
    return auth.Present && Accepts(auth.User, auth.Password);
  }
};

}  // namespace hearth
