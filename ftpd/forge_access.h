#pragma once
// The FTP server's one way to the access-file rules it shares with the HTTP
// server: the user file conf/forgeauth.txt read by the access-file reader,
// and the access file's name, judged where a path really leads.
#include <string>

#include "support/path_utils.h"
#include "tree/access_file.h"
#include "tree/access_rights.h"
#include "tree/place_rules.h"

namespace hearth {

struct TUserFileVerdict {
  AccessRights Rights = 0;  // of the first matching line; none without one
  bool Usable = true;       // false: the file is there but can't be used (it denies)
};

// The rights that the user file at `path` grants `credentials`. A missing
// file grants nothing; one that can't be used grants nothing either.
inline TUserFileVerdict CheckUserFile(const std::string& path,
                                      const TOakAuthorization& credentials) {
  TUserFileVerdict verdict;
  bool readable = true;
  CheckAccessFile(path, credentials, verdict.Rights, &readable);
  if (!readable) {
    verdict.Rights = 0;
    verdict.Usable = false;
  }
  return verdict;
}

// True when `path` is the access file in any letter case, by its own name or
// by the name of what it really leads to (a symlink to one).
inline bool IsAccessFilePlace(const std::string& path) {
  return IsAccessFileName(LastName(path)) || LeadsToAccessFile(path);
}

}  // namespace hearth
