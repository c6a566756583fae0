/*
 * Turns settings into HTML controls and sent fields back into settings. The writers escape the
 * value of a text control but insert labels and names as they come, so those must already be valid
 * page text. The readers take the still encoded query fields, and what an absent field means
 * differs: text and numbers keep the current value, while a checkbox reads as off. Folder paths
 * take an extra step each way, because the page is Shift_JIS and the disk names are UTF-8.
 */
#include "httpd/config_form.h"

#include <algorithm>

#include "http/html_escape.h"
#include "http/oak_uri.h"
#include "http/text_utils.h"
#include "platform/text_codec.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

constexpr int64_t kBytesPerMegabyte = 1048576;
// Highest code point a numeric reference may name.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// Digits of the longest decimal reference that can name one.
constexpr size_t kMaxReferenceDigits = 7;

// A run of page text as disk bytes: its UTF-8 reading when that is lossless,
// else its bytes as they are.
std::string RunToPath(std::string_view run) {
  // Each run is judged alone, so one that does not convert cleanly keeps its bytes without
  // affecting its neighbours.
  TextConversion utf8 = SjisToUtf8(run);
  return utf8.lossless ? std::move(utf8.text) : std::string(run);
}

}  // namespace

std::string FormTextField(std::string_view label, std::string_view name, std::string_view text) {
  std::string out = "      ";
  out += label;
  out += "<BR><INPUT type=\"text\" name=\"";
  out += name;
  out += "\" value=\"";
  out += HtmlAttributeEscape(text);
  out += "\" size=\"100\"><BR>\r\n";
  return out;
}

// The cast shows a negative setting as its unsigned counterpart: -1 appears as 4294967295.
std::string FormNumberField(std::string_view label, std::string_view name, int64_t number) {
  return FormTextField(label, name, std::to_string(static_cast<uint32_t>(number)));
}

std::string FormCheckbox(std::string_view label, std::string_view name, bool on) {
  std::string out = "      <INPUT type=\"checkbox\" name=\"";
  out += name;
  out += "\" ";
  out += on ? "checked" : "";
  out += " value=\"true\" size=\"100\">";
  out += label;
  out += "<BR>\r\n";
  return out;
}

std::string FormTextArea(std::string_view label, std::string_view name, std::string_view text) {
  std::string out = "      ";
  out += label;
  out += "<BR><TEXTAREA name=\"";
  out += name;
  out += "\" size=\"100\">";
  // Without the escape, a stored "</TEXTAREA>" would end the control early and spill the rest into
  // the page.
  out += HtmlAttributeEscape(text);
  out += "</TEXTAREA><BR>\r\n";
  return out;
}

std::string FormSelect(std::string_view caption, std::string_view name,
                       std::span<const std::string_view> labels,
                       std::span<const std::string_view> values, int64_t selected) {
  std::string options;
  const size_t n = std::min(labels.size(), values.size());
  for (size_t i = 0; i < n; ++i) {
    options += "<OPTION value=\"";
    options += values[i];
    options += "\" ";
    // A selection outside the list marks no option; a browser then preselects the first one, and
    // sending the form stores that value.
    options += static_cast<int64_t>(i) == selected ? "selected" : "";
    options += ">";
    options += labels[i];
  }
  std::string out(caption);
  if (!caption.empty()) out += "<BR>";
  out += "<SELECT name=\"";
  out += name;
  out += "\">";
  out += options;
  out += "</SELECT><BR>\r\n";
  return out;
}

std::string ReadTextField(const TOakHeaders& fields, std::string_view name,
                          const std::string& current) {
  // Presence is tested apart from the value, so a field sent empty clears the setting.
  if (fields.IndexOfName(name) < 0) return current;
  return UrlDecode(fields.GetValue(name), true);
}

int32_t ReadNumberField(const TOakHeaders& fields, std::string_view name, int32_t current) {
  return ParseInt(fields.GetValueDef(name, std::to_string(current)), current);
}

// Browsers send nothing for an unticked box, so there is no current value to fall back on.
bool ReadCheckbox(const TOakHeaders& fields, std::string_view name) {
  return EqualsIgnoreCase(fields.GetValue(name), "true");
}

int64_t PostSizeFromMegabytes(int32_t megabytes) {
  // Unsigned arithmetic wraps where a signed overflow would be undefined. 2047 gives 2146435072,
  // 2048 gives -2147483648 and 4096 gives 0; ApplyForm refuses results that are not positive.
  const uint32_t product =
      static_cast<uint32_t>(megabytes) * static_cast<uint32_t>(kBytesPerMegabyte);
  return static_cast<int32_t>(product);
}

std::string PathToPage(std::string_view disk_path) {
  return DiskNameToPage(disk_path, [](const std::string& run) { return HtmlAttributeEscape(run); });
}

std::string PageToPath(std::string_view page_text) {
  // A browser sends a character that Shift_JIS lacks as "&#N;": those become
  // the character again, the runs between them are Shift_JIS.
  std::string path;
  size_t run_start = 0;
  size_t i = 0;
  while (i < page_text.size()) {
    if (page_text.compare(i, 2, "&#") == 0) {
      size_t j = i + 2;
      uint32_t cp = 0;
      // Seven digits cannot overflow cp. With an eighth, the character at j is no ";" and the
      // reference stays literal text.
      while (j < page_text.size() && j - i - 2 < kMaxReferenceDigits && page_text[j] >= '0' &&
             page_text[j] <= '9') {
        cp = cp * 10 + static_cast<uint32_t>(page_text[j] - '0');
        ++j;
      }
      const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
      // Anything that fails here, such as "&#;", "&#0;" or a surrogate, remains part of the
      // current run.
      if (j > i + 2 && j < page_text.size() && page_text[j] == ';' && cp > 0 &&
          cp <= kMaxCodePoint && !surrogate) {
        // The pending run must be written before the character to keep the order. In "a&#9731;b"
        // this adds "a", then U+2603, and the next run starts at "b".
        path += RunToPath(page_text.substr(run_start, i - run_start));
        AppendUtf8(path, static_cast<char32_t>(cp));
        i = j + 1;
        run_start = i;
        continue;
      }
    }
    // A double-byte character is stepped over whole, so its second byte is
    // never read as "&".
    const unsigned char c = static_cast<unsigned char>(page_text[i]);
    // Bytes 0xA1 to 0xDF are single-byte katakana and advance by one. A lead byte at the very end
    // moves i past the text, which just ends the loop, as the last run is cut from run_start.
    i += ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
  }
  path += RunToPath(page_text.substr(run_start));
  return path;
}

}  // namespace hearth
