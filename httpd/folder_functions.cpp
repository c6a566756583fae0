/*
 * Picks the handler for a folder request from its func value, using one constant table whose rows
 * are tested by name, setting and right. The configuration page and chat boards have no row and
 * are recognised by their own checks.
 */
#include "httpd/folder_functions.h"

#include <array>

#include "http/text_utils.h"
#include "httpd/page_handlers.h"
#include "support/path_utils.h"
#include "tree/own_names.h"

namespace hearth {
namespace {

constexpr std::string_view kConfigFunc = "config";

constexpr std::array<TFolderFunction, 5> kFolderFunctions = {{
    {"filelist", &THearthSettings::UseFuncFilelist, 0, ServeFileList, TBodyUse::kFields},
    {"findform", &THearthSettings::UseFuncFind, 0, ServeFindForm, TBodyUse::kFields},
    {"findresult", &THearthSettings::UseFuncFind, 0, ServeFindResult, TBodyUse::kFields},
    {"uploadform", nullptr, arUpload, ServeUploadForm, TBodyUse::kFields},
    // The only handler that reads multipart parts.
    {"upload", nullptr, arUpload, ServeUpload, TBodyUse::kParts},
}};

}  // namespace

std::span<const TFolderFunction> FolderFunctions() {
  return kFolderFunctions;
}

const TFolderFunction* FindFolderFunction(std::string_view func, const THearthSettings& settings,
                                          AccessRights rights) {
  for (const TFolderFunction& f : kFolderFunctions) {
    if (!EqualsIgnoreCase(func, f.Name)) continue;
    // Switch is a pointer to member, read from the settings passed in, so the constant table
    // follows whatever settings each call brings.
    if (f.Switch != nullptr && !(settings.*f.Switch)) continue;
    // Every bit of Right must be held; a Right of 0 passes for any visitor.
    if ((rights & f.Right) != f.Right) continue;
    return &f;
  }
  return nullptr;
}

bool IsConfigRequest(std::string_view func, const THearthSettings& settings) {
  return settings.UseRemoteConfig && EqualsIgnoreCase(func, kConfigFunc);
}

bool IsChatBoard(const std::string& local_path, const THearthSettings& settings) {
  // Taking the last name first keeps a dot in a parent folder's name from counting as the
  // extension.
  return settings.UseChat && EqualsIgnoreCase(ExtensionOf(LastName(local_path)), kChatExtension);
}

}  // namespace hearth
