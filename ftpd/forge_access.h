#pragma once
// The FTP server's user file conf/forgeauth.txt, read by the access-file
// reader that the per-folder access files are read by.
#include <string>

#include "tree/access_file.h"
#include "tree/access_rights.h"

namespace hearth {

struct TUserFileVerdict {
  AccessRights Rights = 0;  // of the first matching line; none without one
  bool Usable = true;       // false: the file is there but can't be used (it denies)
  TLoginProof Proof;        // a user line matched, or one of the user had another password
};

// The rights that the user file at `path` grants `credentials`. A missing
// file grants nothing; one that can't be used grants nothing either.
inline TUserFileVerdict CheckUserFile(const std::string& path,
                                      const TOakAuthorization& credentials) {
  TUserFileVerdict verdict;
  bool readable = true;
  CheckAccessFile(path, credentials, verdict.Rights, &readable, nullptr, &verdict.Proof);
  if (!readable) {
    verdict.Rights = 0;
    verdict.Usable = false;
  }
  return verdict;
}

}  // namespace hearth
