/*
 * Splits a request target into its parts and joins the path again, with the percent codec beside
 * it. Parse cuts at the first "?"; ParsePath then fills Segments and TrailingSlash, and ParseQuery
 * fills Query, all still encoded. GetDecodedPath decodes after the split, so a "%2F" becomes a "/"
 * in its text without having made a segment. ParseFormFields splits body text by slightly
 * different rules than ParseQuery.
 */
#include "http/oak_uri.h"

#include "http/shift_jis.h"
#include "http/text_utils.h"

namespace hearth {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsUnreservedByte(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '!': case '\'': case '(': case ')': case '*':
      return true;
    default:
      return false;
  }
}

// Position of a hex digit in "0123456789ABCDEF" after upper-casing; 0 for
// any other byte.
int NibbleOf(char c) {
  if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  for (int i = 0; i < 16; ++i) {
    if (kHexDigits[i] == c) return i;
  }
  return 0;
}
}  // namespace

// TrailingSlash is left as it is; ParsePath sets it afresh on each Parse.
void TOakURI::Clear() {
  Segments.clear();
  Query.Clear();
}

void TOakURI::Parse(std::string_view target) {
  Clear();
  size_t q = target.find('?');
  ParsePath(target.substr(0, q));
  if (q != std::string_view::npos) ParseQuery(target.substr(q + 1));
}

void TOakURI::ParsePath(std::string_view path) {
  // Must be read before the closing "/" is added below, which would make it true for any path.
  TrailingSlash = SjisEndsWithChar(path, '/');
  std::string text(path);
  // The loop stores a segment only on reaching a "/", so the last one needs a closing "/" too.
  // «/a/b» becomes «a/b/» and gives "a" and "b"; «/» and an empty path both end up empty and give
  // no segment.
  if (!TrailingSlash) text += '/';
  if (text.front() == '/') text.erase(0, 1);
  // Walk by characters: a "/" ends a segment only when it is a whole
  // character, never the second byte of a double-byte one.
  std::string gathered;
  for (size_t i = 0; i < text.size();) {
    size_t n = SjisCharLength(text, i);
    if (n == 1 && text[i] == '/') {
      AddSegment(std::move(gathered), false);
      gathered.clear();
    } else {
      gathered.append(text, i, n);
    }
    i += n;
  }
}

void TOakURI::ParseQuery(std::string_view query) {
  std::string text(query);
  // As with the path, a closing "&" makes the loop store the last pair. «a=1&b» gives (a, 1) and
  // (b, empty): unlike in ParseFormFields, a piece without "=" is kept.
  if (text.empty() || text.back() != '&') text += '&';
  if (text.size() <= 1) return;
  std::string name;
  std::string value;
  bool in_value = false;
  for (char c : text) {
    if (c == '&') {
      Query.Add(std::move(name), std::move(value));
      // The strings were moved from, so they are cleared before they gather the next pair.
      name.clear();
      value.clear();
      in_value = false;
    } else if (c == '=') {
      in_value = true;  // the "=" itself is dropped, also inside a value
    } else {
      (in_value ? value : name) += c;
    }
  }
}

void TOakURI::AddSegment(std::string segment, bool encode) {
  Segments.push_back(encode ? Encode(segment) : std::move(segment));
}

std::string TOakURI::GetSegment(int index) const {
  if (index < 0 || index >= SegmentCount()) return std::string();
  return Segments[static_cast<size_t>(index)];
}

std::string TOakURI::GetRawPath() const {
  std::string out;
  for (const std::string& s : Segments) {
    out += '/';
    out += s;
  }
  if (TrailingSlash) out += '/';
  return out;
}

std::string TOakURI::GetDecodedPath() const {
  std::string out;
  for (const std::string& s : Segments) {
    out += '/';
    out += Decode(s, false);
  }
  if (TrailingSlash) out += '/';
  return out;
}

std::string TOakURI::Encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (IsUnreservedByte(c)) {
      out += c;
    } else {
      // Unsigned, since a byte from 0x80 up could be a negative char and give a negative index.
      // 0x83 gives digits 8 and 3, "%83".
      unsigned char b = static_cast<unsigned char>(c);
      out += '%';
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 0x0F];
    }
  }
  return out;
}

// One pass over the bytes; decoded bytes go straight to the output and are not read again, so
// «%2541» gives «%41», not «A».
std::string TOakURI::Decode(std::string_view text, bool plus_as_space) {
  enum class State { kPlain, kFirstDigit, kSecondDigit };
  std::string out;
  out.reserve(text.size());
  State state = State::kPlain;
  int high = 0;
  for (char c : text) {
    switch (state) {
      case State::kPlain:
        if (c == '%') {
          state = State::kFirstDigit;
        } else if (c == '+') {
          out += plus_as_space ? ' ' : '+';
        } else {
          out += c;
        }
        break;
      case State::kFirstDigit:
        high = NibbleOf(c);
        state = State::kSecondDigit;
        break;
      case State::kSecondDigit:
        // For «%41» this is 4 * 16 + 1 = 65, "A"; for «%G1» it is 0 * 16 + 1 = 1.
        out += static_cast<char>(high * 16 + NibbleOf(c));
        state = State::kPlain;
        break;
    }
  }
  return out;
}

std::string UrlEncode(std::string_view text) { return TOakURI::Encode(text); }

std::string UrlDecode(std::string_view text, bool plus_as_space) {
  return TOakURI::Decode(text, plus_as_space);
}

void ParseFormFields(TOakHeaders& target, std::string_view text) {
  text = TrimControls(text);
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    // Later "=" signs stay in the value: «a=b=c» gives "b=c" here, while ParseQuery gives "bc".
    target.Add(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
  }
}

}  // namespace hearth
