#include <optional>
#include <string>

#include "httpd/folder_model.h"
#include "httpd/page_frame.h"
#include "httpd/page_handlers.h"
#include "httpd/response.h"

namespace hearth {
namespace {

// The absolute URL of each file the folder shows, one per line ending with
// CR LF, in the order the folder gives them. Folders, and shortcuts and
// symlinks that lead to one, have no line: their URL fetches no file. After
// each name, shown or not, the list ends once it holds more than
// MaxFilelist lines.
std::string BuildFileList(const THearthSettings& settings, const TOakPathInfo& path_info) {
  std::string prefix = BaseUrl(settings);
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  // The place resolved, not the path as it came: each line then names the
  // file it lists (a ".." the request held would lead elsewhere).
  prefix += path_info.PlacePath;
  std::string list;
  int64_t lines = 0;
  FolderModel model(settings, path_info.LocalPath, AccessFileNames::kShown);
  FolderItem found;
  while (model.NextName(found)) {
    std::optional<DirListItem> item = model.Take(found);
    if (item && item->Kind != kItemFolder) {
      list += prefix;
      list += item->NameLink;
      list += "\r\n";
      ++lines;
    }
    if (lines > settings.MaxFilelist) break;
  }
  return list;
}

}  // namespace

void ServeFileList(RequestContext& rc) {
  SendStatusLine(rc, 200);
  SetContentDisposition(rc, "filelist.txt");
  rc.ResponseHeaders.Add("Content-Type", "application/octet-stream");
  rc.ResponseHeaders.Add("Cache-Control", "no-cache");
  if (rc.Method == kMethodHead) {
    SendHeaders(rc);
    return;
  }
  const std::string list = BuildFileList(*rc.Settings, rc.PathInfo);
  rc.ResponseHeaders.Add("Content-Length", std::to_string(list.size()));
  SendHeaders(rc);
  SendText(rc, list);
}

}  // namespace hearth
