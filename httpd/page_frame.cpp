#include "httpd/page_frame.h"

#include <utility>

#include "http/html_escape.h"
#include "httpd/address_answer.h"
#include "httpd/page_names.h"
#include "platform/text_codec.h"

namespace hearth {
namespace {

constexpr int32_t kDefaultHttpPort = 80;

// Where InsertHtml goes (InsertHtmlPos).
constexpr uint32_t kInsertAbove = 1;
constexpr uint32_t kInsertBelow = 2;
constexpr uint32_t kInsertBoth = 3;

constexpr std::string_view kCrLf = "\r\n";

// What ModernPages adds to the head: the viewport of a phone, the
// stylesheet that goes with it and the script of the folder page (which
// only adds to what the page already does).
constexpr std::string_view kModernHead =
    "  <META name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
    "  <LINK rel=\"stylesheet\" href=\"/hearth.spfile.modern.css\" type=\"text/css\">\r\n"
    "  <SCRIPT type=\"text/javascript\" src=\"/hearth.spfile.modern.js\" defer></SCRIPT>\r\n";

// Bytes of the frame's fixed text, with room to spare, to size a page once.
constexpr size_t kFrameTextBytes = 768 + kModernHead.size();

bool HasNonAscii(std::string_view text) {
  for (char c : text) {
    // Where plain char is signed, a byte such as 0x82 is negative and without the cast would never
    // compare as 0x80 or more.
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::string BaseUrl(const THearthSettings& settings) {
  if (settings.UseFixedAddress) return settings.FixedAddress;
  std::string url = "http://" + settings.ServerIPAddress;
  // An address that names its port (as the address check may answer) keeps
  // it; another one would make the URL unusable.
  if (settings.Port != kDefaultHttpPort && !HasOwnPort(settings.ServerIPAddress))
    url += ":" + std::to_string(settings.Port);
  url += "/";
  return url;
}

std::string SegmentToHtml(std::string_view raw_segment, NameWire wire) {
  const std::string decoded = UrlDecode(raw_segment, false);
  // A link to a disk name that Shift_JIS can't hold carries the name's own
  // UTF-8 bytes: show those characters, not their bytes read as Shift_JIS.
  if (HasNonAscii(decoded) && IsValidUtf8(decoded) &&
      (wire == NameWire::kUtf8 || !Utf8ToSjis(decoded).lossless)) {
    return DiskNameHtml(decoded);
  }
  return HtmlEscape(decoded);
}

std::string RequestPathHtml(const TOakURI& uri, NameWire wire) {
  std::string text;
  for (const std::string& segment : uri.Segments) {
    text += '/';
    text += SegmentToHtml(segment, wire);
  }
  if (uri.TrailingSlash || text.empty()) text += '/';
  return text;
}

std::string LocationBar(const TOakURI& uri, NameWire wire) {
  const int n = uri.SegmentCount();
  const bool folder = uri.TrailingSlash;
  if (n == 0 || (n == 1 && !folder)) {
    return folder ? "TOP/<BR>" : "<A href=\"./\">TOP/</A><BR>";
  }
  // The folder the page is in: the last segment of a folder path, the one
  // before the file name otherwise. Each link above it climbs one "../" per
  // folder between them; a file's own folder is "./".
  const int current = folder ? n - 1 : n - 2;
  std::string bar;
  auto link = [&bar](int levels, std::string_view text) {
    bar += "<A href=\"";
    if (levels == 0) bar += "./";
    for (int i = 0; i < levels; ++i) bar += "../";
    bar += "\">";
    bar += text;
    bar += "/</A>&nbsp;";
  };
  link(current + 1, "TOP");
  for (int k = 0; k < current; ++k) link(current - k, SegmentToHtml(uri.GetSegment(k), wire));
  if (folder) {
    bar += SegmentToHtml(uri.GetSegment(current), wire);
    bar += '/';
  } else {
    link(0, SegmentToHtml(uri.GetSegment(current), wire));
  }
  bar += "<BR>";
  return bar;
}

std::string LocationBlock(const TOakURI* uri, NameWire wire) {
  if (uri == nullptr) return {};
  std::string block = "  <BR><DIV class=\"cllocbar\">";
  block += LocationBar(*uri, wire);
  block += "</DIV><BR>";
  block += kCrLf;
  return block;
}

namespace {

bool InsertsAbove(const THearthSettings& settings, bool user_html) {
  const uint32_t pos = settings.InsertHtmlPos;
  // A position other than 1, 2 or 3 inserts nothing on either side.
  return user_html && (pos == kInsertAbove || pos == kInsertBoth);
}

bool InsertsBelow(const THearthSettings& settings, bool user_html) {
  const uint32_t pos = settings.InsertHtmlPos;
  return user_html && (pos == kInsertBelow || pos == kInsertBoth);
}

}  // namespace

size_t PageFrameSize(const THearthSettings& settings, std::string_view title,
                     std::string_view location) {
  // InsertHtml counts twice, as for kInsertBoth, even when it goes in once or not at all. The
  // title stands in both TITLE and H1.
  return 2 * location.size() + 2 * settings.InsertHtml.size() + 2 * title.size() +
         settings.MakerSite.size() + kFrameTextBytes;
}

void AppendPageOpening(const THearthSettings& settings, std::string& out, std::string_view title,
                       bool user_html, std::string_view location) {
  out +=
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
      "<HTML lang=\"ja\">\r\n"
      "<HEAD>\r\n"
      "  <META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
      "  <TITLE>";
  out += title;
  out += "</TITLE>\r\n";
  out += "  <META http-equiv=\"Content-Style-Type\" content=\"text/css\">\r\n";
  out += "  <LINK rel=\"stylesheet\" href=\"/hearth.spfile.style\" type=\"text/css\">\r\n";
  if (settings.ModernPages) out += kModernHead;
  out += "</HEAD>\r\n<BODY>\r\n";
  if (InsertsAbove(settings, user_html)) out += settings.InsertHtml;
  out += kCrLf;
  out += "  <H1>";
  out += title;
  out += "</H1>\r\n";
  out += location;
  out += "    <DIV class=\"clbody\">\r\n";
}

void AppendPageClosing(const THearthSettings& settings, std::string& out, bool user_html,
                       std::string_view location) {
  out += kCrLf;
  out += "    </DIV>\r\n";
  out += location;
  if (InsertsBelow(settings, user_html)) out += settings.InsertHtml;
  out += kCrLf;
  out += " <DIV class=\"clwren\"><STRONG><A href=\"";
  out += settings.MakerSite;
  out += "\">Powered by hearth</A></STRONG></DIV>\r\n";
  out += "</BODY>\r\n</HTML>\r\n";
}

void WrapPage(const THearthSettings& settings, std::string& page, std::string_view title,
              bool user_html, const TOakURI* uri) {
  const std::string location = LocationBlock(uri, LinkNameWire(settings));
  std::string doc;
  doc.reserve(page.size() + PageFrameSize(settings, title, location));
  AppendPageOpening(settings, doc, title, user_html, location);
  doc += page;
  AppendPageClosing(settings, doc, user_html, location);
  page = std::move(doc);
}

}  // namespace hearth
