#pragma once
// The page handlers that the pipeline dispatches to, besides the folder page
// and the download. Each answers one request on its own (status line, fields,
// body) and lives in a file of its own.
#include "httpd/request_context.h"

namespace hearth {

// The file list: a folder's files as URLs (file_list_page.cpp).
void ServeFileList(RequestContext& rc);
// The search form and its results (find_page.cpp).
void ServeFindForm(RequestContext& rc);
void ServeFindResult(RequestContext& rc);
// The upload form and the upload itself (upload_page.cpp).
void ServeUploadForm(RequestContext& rc);
void ServeUpload(RequestContext& rc);
// A chat board (chat_page.cpp).
void ServeChat(RequestContext& rc);
// The configuration page; it checks the administrator login itself
// (config_page.cpp).
void ServeConfigPage(RequestContext& rc);
// The configuration page's own login: the administrator's credentials.
bool HoldsConfigLogin(const RequestContext& rc);
// The configuration page's answer to any other login: 401 with its
// challenge.
void RefuseConfigLogin(RequestContext& rc);

}  // namespace hearth
