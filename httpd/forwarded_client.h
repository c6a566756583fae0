#pragma once
// A request that comes through a trusted proxy: the client its
// "X-Forwarded-For" names takes the peer's place, and is held to the refused
// ranges and the limit per address as a peer is at accept.
#include "httpd/request_context.h"

namespace hearth {

// Starts the connection: a peer that is a trusted proxy holds back the
// connect line; any other peer has it written at once.
void BeginConnection(RequestContext& rc);

// Logs the path line now, or keeps it for later while the lines are held.
void LogPath(RequestContext& rc);

// Called once the header block is read. For a trusted proxy: the client of
// "X-Forwarded-For" (the proxy itself when the field is missing, or
// malformed, which a debug line tells) becomes ClientAddress, and
// "X-Forwarded-Proto" gives ForwardedTls. The address that stands in a
// refused range or over the limit per address (the proxy's connections
// counted by the addresses they stand for): false, with Refused set
// (nothing is logged or answered). Otherwise the held lines are written with the client as
// the peer. Without a proxy: true, nothing changes.
bool SettleClient(RequestContext& rc);

// Whether the client's side of the request is TLS: true over the server's
// own TLS listener, else what a trusted proxy said (X-Forwarded-Proto);
// nothing when nobody said.
std::optional<bool> ClientTls(const RequestContext& rc);

// The end of a connection whose lines are still held (it ended before its
// header block): they are written with the proxy as the peer.
void ReleaseHeldLines(RequestContext& rc);

}  // namespace hearth
