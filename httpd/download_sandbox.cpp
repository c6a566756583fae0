/*
 * Adds a sandbox policy to downloads whose MIME type a browser would run as a page.
 * AddDownloadSandbox checks the setting first, then lets IsActiveDocumentType judge the bare type.
 */
#include "httpd/download_sandbox.h"

#include <string>

#include "http/text_utils.h"

namespace hearth {
namespace {

constexpr std::string_view kHtmlType = "text/html";
constexpr std::string_view kXmlSubtype = "xml";
constexpr std::string_view kXmlSuffix = "+xml";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool IsActiveDocumentType(std::string_view mime_type) {
  // Without a semicolon, find gives npos and substr keeps the whole text. "Text/HTML ; charset=x"
  // becomes "Text/HTML".
  const std::string_view type = Trimmed(mime_type.substr(0, mime_type.find(';')));
  if (EqualsIgnoreCase(type, kHtmlType)) return true;
  const size_t slash = type.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view subtype = type.substr(slash + 1);
  if (EqualsIgnoreCase(subtype, kXmlSubtype)) return true;
  // The size test keeps the subtraction from wrapping on short subtypes. For "svg+xml", 7 - 4 = 3,
  // so "+xml" is compared.
  return subtype.size() > kXmlSuffix.size() &&
         EqualsIgnoreCase(subtype.substr(subtype.size() - kXmlSuffix.size()), kXmlSuffix);
}

void AddDownloadSandbox(TOakHeaders& fields, const THearthSettings& settings,
                        std::string_view mime_type) {
  if (settings.UseRemoteConfig && IsActiveDocumentType(mime_type)) {
    fields.Add("Content-Security-Policy", std::string(kSandboxPolicy));
  }
}

}  // namespace hearth
