#pragma once
// The functions a folder serves by its "func" query field, as one table: the
// name, the setting that switches it on, the right it needs, its handler and
// what it takes of a POST body.
#include <span>
#include <string_view>

#include "httpd/request_body.h"
#include "httpd/request_context.h"
#include "tree/access_rights.h"
#include "tree/hearth_settings.h"

namespace hearth {

struct TFolderFunction {
  std::string_view Name;          // the "func" value, compared ignoring ASCII case
  bool THearthSettings::*Switch;  // must be on; nullptr: no switch
  AccessRights Right;             // must be held; 0: none
  void (*Serve)(RequestContext& rc);
  TBodyUse Body;  // what it reads of a POST body
};

// The table, in the order the functions are tried.
std::span<const TFolderFunction> FolderFunctions();

// The first function of the table whose name is `func` and which `settings`
// switch on and `rights` allow; nullptr when none applies (the folder page
// is served then).
const TFolderFunction* FindFolderFunction(std::string_view func, const THearthSettings& settings,
                                          AccessRights rights);

// The configuration page applies to any path: "func" config while
// UseRemoteConfig is on.
bool IsConfigRequest(std::string_view func, const THearthSettings& settings);

// A file that is a chat board: extension ".hearthchat" while UseChat is on.
bool IsChatBoard(const std::string& local_path, const THearthSettings& settings);

}  // namespace hearth
