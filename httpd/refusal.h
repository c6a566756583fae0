#pragma once
// Why a request was refused: every refusal writes a debug line that names
// its reason, and the status page of ModernPages tells the visitor the same
// in Japanese. The pipeline notes the reason in the request context.
#include <cstdint>
#include <string>
#include <string_view>

namespace hearth {

struct RequestContext;
struct THearthSettings;

enum class TRefusalReason : uint8_t {
  kNone,
  kBodyTooLarge,  // "Content-Length" or the part files above MaxPostSize
  kFormTooLarge,  // an urlencoded body above its bound
  kBadLength,     // "Content-Length" that is no number
  kTooManyParts,  // more parts than one body may have
  kTempFile,      // a part file can't be made (TempDir missing, full, unwritable)
  kPartWrite,     // a part file can't take the bytes (a full disk)
  kPartCut,       // a part ended before its delimiter
  kBadName,       // an upload name that can't name a file
  kCutShort,      // an uploaded file that did not arrive whole
  kStoreFailed,   // the move into the folder failed, or no free name
  kNoFileField,   // an upload without its file part
  kNotPost,       // an upload that is no POST
};

// A body refused: the debug line "本文を受け取りません(<reason>): <detail>"
// (no ": " without a detail), and the reason noted for the status page.
void RefuseBody(RequestContext& rc, TRefusalReason why, std::string_view detail = {});

// A chat post that was not stored: the debug line
// "発言を書き込みません(<reason>)".
enum class TChatRefusal : uint8_t { kTooLong, kCrossSite, kBodyCut, kCantOpen, kCantWrite };
void LogChatRefusal(RequestContext& rc, TChatRefusal why);

// The whole status page of ModernPages for `code` (Shift_JIS): a Japanese
// title and text that say what happened (from `why` when it is known, else
// from the code), and a link back.
std::string BuildModernStatusPage(const THearthSettings& settings, int code, TRefusalReason why);

}  // namespace hearth
