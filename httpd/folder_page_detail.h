#pragma once
// The steps of a folder listing, for tests: the listing and the page built
// with a given MIME table, without a running server.
#include <string>

#include "http/mime_list.h"
#include "http/oak_uri.h"
#include "httpd/folder_model.h"
#include "httpd/hearth_server.h"
#include "tree/hearth_settings.h"
#include "platform/datetime.h"

namespace hearth::detail {

// Sort orders of the "sort" query field; every other value sorts by name.
inline constexpr int kSortByName = 0;
inline constexpr int kSortByType = 2;
inline constexpr int kSortByDate = 3;

// The listing lines and counters of a folder, as the folder page collects
// them, with `mime` for the file icons.
TFolderListing ListFolderWith(const THearthSettings& settings, const TOakMIMEList& mime,
                              const std::string& local_path, int sort);

// The folder page as ServeFolderPage builds it (without the kept listings),
// with `mime` for the file icons.
std::string BuildFolderPageWith(const THearthSettings& settings, const TOakMIMEList& mime,
                                const std::string& local_path, const TOakURI& uri, int sort,
                                bool upload_allowed, bool file_list_on, bool search_on);

// A UTC time shifted by `zone_offset` (local minus UTC), as
// "yy/mm/dd hh:nn:ss".
std::string FormatListTime(DateTime utc, DateTime zone_offset);

}  // namespace hearth::detail
