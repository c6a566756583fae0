/*
 * Escapes text for HTML in one pass over the characters, and undoes it with one replacement pass
 * per entity. The two public escapes differ only in whether a blank becomes a non-breaking one.
 */
#include "http/html_escape.h"

namespace hearth {

namespace {
// Replaces every occurrence of `from` (left to right, not rescanning what
// was put in).
std::string ReplaceEvery(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty, or the search position would never move on.
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos);
  return out;
}

std::string Escape(std::string_view text, bool blanks) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case ' ':
        if (blanks) {
          out += "&nbsp;";
          break;
        }
        [[fallthrough]];
      default: out += c; break;
    }
  }
  return out;
}
}  // namespace

std::string HtmlEscape(std::string_view text) { return Escape(text, true); }

std::string HtmlAttributeEscape(std::string_view text) { return Escape(text, false); }

std::string HtmlUnescape(std::string_view text) {
  std::string out = ReplaceEvery(text, "&lt;", "<");
  out = ReplaceEvery(out, "&gt;", ">");
  out = ReplaceEvery(out, "&quot;", "\"");
  out = ReplaceEvery(out, "&nbsp;", " ");
  // "&amp;" has to come last: "&amp;lt;" then gives the text "&lt;", while an earlier turn would
  // let it be unescaped twice, into "<".
  return ReplaceEvery(out, "&amp;", "&");
}

}  // namespace hearth
