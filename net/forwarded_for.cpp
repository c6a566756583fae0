/*
 * Reads proxy lists and "X-Forwarded-For" values into addresses and picks the client out of a
 * chain of proxies. ClientFromForwardedFor splits the values into one list, reads it from its
 * right end with ReadEntry, and asks IsTrusted whether to go on to the left. The holder swaps an
 * immutable list under its lock, so a reader keeps the list it took while Set installs another.
 */
#include "net/forwarded_for.h"

#include <optional>

namespace hearth {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsPortText(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One entry of "X-Forwarded-For".
std::optional<TIpAddress> ReadEntry(std::string_view entry) {
  entry = TrimBlanks(entry);
  std::string_view host = entry;
  if (!entry.empty() && entry.front() == '[') {
    const size_t close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:443" has its bracket at 4, so the host is the 3 characters "::1" and the rest is
    // ":443".
    host = entry.substr(1, close - 1);
    const std::string_view rest = entry.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !IsPortText(rest.substr(1)))) return std::nullopt;
    TIpAddress address;
    if (!ParseIpAddress(host, address) || !address.IsV6()) return std::nullopt;
    return address;
  }
  const size_t colon = entry.find(':');
  if (colon != std::string_view::npos && colon == entry.rfind(':')) {
    // One colon: an IPv4 address and its port.
    if (!IsPortText(entry.substr(colon + 1))) return std::nullopt;
    host = entry.substr(0, colon);
  }
  TIpAddress address;
  if (!ParseIpAddress(host, address)) return std::nullopt;
  return address;
}

}  // namespace

std::vector<TAddressRange> ParseTrustedProxies(std::string_view text, int* bad) {
  std::vector<TAddressRange> ranges;
  int bad_count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find_first_of(", \t", pos);
    const std::string_view entry = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (entry.empty()) continue;
    TAddressRange range;
    if (ParseAddressRange(entry, range)) {
      ranges.push_back(range);
    } else {
      ++bad_count;
    }
  }
  if (bad != nullptr) *bad = bad_count;
  return ranges;
}

bool IsTrusted(const std::vector<TAddressRange>& trusted, const TIpAddress& address) {
  for (const TAddressRange& r : trusted) {
    if (r.Contains(address)) return true;
  }
  return false;
}

TForwardedClient ClientFromForwardedFor(const std::vector<std::string>& values,
                                        const std::vector<TAddressRange>& trusted) {
  std::vector<std::string_view> entries;
  for (const std::string& value : values) {
    std::string_view rest = value;
    for (;;) {
      const size_t comma = rest.find(',');
      // Without a comma the count is npos and takes all that is left; an empty value still adds
      // one empty entry.
      entries.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  TForwardedClient result;
  if (entries.empty()) return result;
  for (size_t i = entries.size(); i-- > 0;) {
    const std::optional<TIpAddress> address = ReadEntry(entries[i]);
    if (!address) {
      // Client may still hold a trusted entry read before this one, so Kind must be checked first.
      result.Kind = TForwardedKind::kMalformed;
      return result;
    }
    result.Kind = TForwardedKind::kFound;
    result.Client = *address;
    if (!IsTrusted(trusted, *address)) return result;
  }
  return result;  // every entry trusted: the left-most one
}

void TTrustedProxies::Set(std::vector<TAddressRange> ranges) {
  auto list = std::make_shared<const std::vector<TAddressRange>>(std::move(ranges));
  std::lock_guard hold(lock_);
  list_ = std::move(list);
}

// The pointer List returns lives until the call ends, so the ranges stay valid without the lock
// held.
bool TTrustedProxies::Trusts(const TIpAddress& address) const { return IsTrusted(*List(), address); }

std::shared_ptr<const std::vector<TAddressRange>> TTrustedProxies::List() const {
  std::lock_guard hold(lock_);
  return list_;
}

}  // namespace hearth
