/*
 * Settles which client address and TLS state a request through a trusted proxy stands for, and
 * delays its log lines until then. BeginConnection has to run first: it sets ViaProxy and LogHeld
 * in the RequestContext, which LogPath, SettleClient and ReleaseHeldLines go by. SettleClient
 * writes the held lines once the client is accepted; ReleaseHeldLines covers a connection that
 * never got that far.
 */
#include "httpd/forwarded_client.h"

#include <string>
#include <vector>

#include "http/text_utils.h"
#include "httpd/hearth_server.h"
#include "net/lookup_cache.h"

namespace hearth {
namespace {

// "X-Forwarded-For から送り手を読めません: " (Shift_JIS)
constexpr std::string_view kTextMalformed =
    "X-Forwarded-For \x82\xa9\x82\xe7\x91\x97\x82\xe8\x8e\xe8\x82\xf0\x93\xc7\x82\xdf\x82\xdc\x82\xb9\x82\xf1: ";
// A malformed field is quoted in the debug line up to this many bytes.
constexpr size_t kQuotedFieldBytes = 200;

std::vector<std::string> ValuesOf(const TOakHeaders& headers, std::string_view name) {
  std::vector<std::string> values;
  for (int i = 0; i < headers.Count(); ++i) {
    if (EqualsIgnoreCase(headers.NameAt(i), name)) values.push_back(headers.ValueAt(i));
  }
  return values;
}

// Clearing LogHeld makes a later ReleaseHeldLines do nothing, so the lines are written once. With
// an empty RequestLine there is no path line to write.
void WriteHeldLines(RequestContext& rc) {
  rc.LogHeld = false;
  rc.Log.LogEvent(kLogConnect);
  if (!rc.RequestLine.empty()) rc.Log.LogEvent(kLogPath, {rc.PathInfo.UriPath, rc.PathInfo.LocalPath});
}

}  // namespace

void BeginConnection(RequestContext& rc) {
  rc.ViaProxy = rc.Server.Proxies().Trusts(rc.Context.PeerAddress);
  rc.LogHeld = rc.ViaProxy;
  if (!rc.LogHeld) rc.Log.LogEvent(kLogConnect);
}

void LogPath(RequestContext& rc) {
  if (!rc.LogHeld) rc.Log.LogEvent(kLogPath, {rc.PathInfo.UriPath, rc.PathInfo.LocalPath});
}

bool SettleClient(RequestContext& rc) {
  if (!rc.ViaProxy) return true;
  const std::vector<std::string> forwarded = ValuesOf(rc.RequestHeaders, "X-Forwarded-For");
  const TForwardedClient found = ClientFromForwardedFor(forwarded, *rc.Server.Proxies().List());
  if (found.Kind == TForwardedKind::kFound) rc.ClientAddress = found.Client;

  const std::string proto = rc.RequestHeaders.GetValue("X-Forwarded-Proto");
  // Only the first entry of a list counts: "https, http" gives "https". Without a comma, find
  // returns npos and substr keeps the whole value.
  const std::string_view first = TrimControls(std::string_view(proto).substr(0, proto.find(',')));
  if (EqualsIgnoreCase(first, "https")) {
    rc.ForwardedTls = true;
  } else if (EqualsIgnoreCase(first, "http")) {
    rc.ForwardedTls = false;
  }

  // The address that stands (the proxy's own, without a client named) is
  // held to what the accept left out for the proxy.
  if (rc.Server.IgnoredRanges().Refuses(rc.ClientAddress)) {
    rc.Refused = true;
    return false;
  }
  const auto limit = static_cast<uint32_t>(rc.Settings->MaxConnectionsPerUser);
  if (!rc.Server.ProxiedClients.TryAdd(rc.ClientAddress, limit)) {
    rc.Refused = true;
    return false;
  }
  rc.CountedClient = TCountedClient(rc.Server.ProxiedClients, rc.ClientAddress);
  // SetPeer has to come before WriteHeldLines, or the held lines would name the proxy.
  if (rc.ClientAddress != rc.Context.PeerAddress) {
    rc.Log.SetPeer(PeerHostName(rc.ClientAddress, rc.Settings->ReverseLookup), rc.ClientAddress);
  }
  WriteHeldLines(rc);
  if (found.Kind == TForwardedKind::kMalformed) {
    std::string quoted;
    for (const std::string& value : forwarded) {
      if (!quoted.empty()) quoted += ", ";
      quoted += value;
    }
    // Cut after joining, so the limit covers the fields together: three of 90 bytes join to 274
    // and are cut to 200.
    if (quoted.size() > kQuotedFieldBytes) quoted.resize(kQuotedFieldBytes);
    rc.Log.LogEvent(kLogDebug, {std::string(kTextMalformed) + quoted});
  }
  return true;
}

std::optional<bool> ClientTls(const RequestContext& rc) {
  if (rc.Context.Tls) return true;
  return rc.ForwardedTls;
}

void ReleaseHeldLines(RequestContext& rc) {
  // LogHeld is still true after a refusal, as SettleClient returns before WriteHeldLines; testing
  // Refused keeps that connection out of the log.
  if (rc.LogHeld && !rc.Refused) WriteHeldLines(rc);
}

}  // namespace hearth
