#pragma once
// A chat board file: Shift_JIS lines of address, TAB, time, TAB, name, TAB,
// message, each ending in CR LF, the oldest first. Posts only ever append a
// whole line; a page reads the newest lines back from the end.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "httpd/chat_board_turn.h"
#include "platform/datetime.h"
#include "platform/file_stream.h"
#include "platform/ip_address.h"

namespace hearth {

// The read-back walks the file backwards in chunks of this many bytes: small
// reads, as a page needs only the last few lines however long the board is.
inline constexpr int64_t kChatChunkBytes = 1000;
// Longest line a post may append, CR LF included: far beyond any one-line
// message, and small enough that the most lines a page shows (127) stay
// about 2 MiB, whatever the posters send.
inline constexpr size_t kMaxChatLineBytes = 16384;
// Tries of the writer's lock against holders outside this process, and the
// pause between two of them.
inline constexpr int kChatLockAttempts = 10;
inline constexpr int32_t kChatLockRetryMillis = 10;
// Longest wait for the board's turn behind the other requests of this
// process: a queue of posters at one board clears well within it.
inline constexpr int32_t kChatTurnWaitMillis = 5000;

// A chat form field as the board keeps it: percent-decoded with "+" as a
// blank, CR and LF removed, HtmlEscape, TAB removed. HTML text that holds
// no TAB, CR or LF.
std::string CleanChatField(std::string_view value);

// A field of a stored line as page text. Lines that hearth wrote hold only
// the entities CleanChatField makes; a board written some other way (by
// hand, stored over FTP) may hold anything. The entities "&nbsp;", "&amp;",
// "&lt;", "&gt;", "&quot;" and "&#N;" (up to 7 digits) are kept as they
// are, so hearth's own lines come out byte for byte; every other "<", ">",
// double quote, "'" and "&" becomes an entity, so no markup survives.
std::string StoredFieldHtml(std::string_view field);

// A cleaned field as the value of its form field: each "&nbsp;" a blank
// again, the rest as it is ("&", "<", ">" and the double quote stay
// entities). The browser then shows and sends back the text as typed,
// where a no-break space would come back from a Shift_JIS form as "&#160;".
std::string ChatFieldFormValue(std::string_view cleaned);

// The line a post appends: `address` in its standard text, TAB, `local` as
// "yy/mm/dd hh:nn:ss", TAB, name, TAB, message, CR LF.
std::string ChatLine(const TIpAddress& address, const CivilTime& local, std::string_view name,
                     std::string_view message);

// The newest lines of the open board, newest first, without their CR LF:
// the walk starts two bytes before the end (the last line's CR LF) and goes
// back in chunks of kChatChunkBytes, skipping CR and ending a line at each
// LF; the first byte of the file always goes into the first line. At most
// `max_lines` (none for 0 or less); a file of two bytes or less has none.
// A line may span at most kMaxChatLineBytes bytes, its CR LF included, as
// the longest post's line does; a longer one (a file edited by hand) ends
// the walk and is left out, so the walk reads about `max_lines` *
// kMaxChatLineBytes bytes at most. A read error ends the walk with the
// lines found so far.
std::vector<std::string> ReadNewestLines(FileStream& file, int max_lines);

// A board opened for one request alone: its turn among the requests of this
// process, then the writer's lock, which keeps out everyone else.
class TChatBoard {
 public:
  // Opens the existing file at `path` for reading and writing: waits for the
  // turn (kChatTurnWaitMillis, less when `stopping` says so), then tries the
  // lock kChatLockAttempts times kChatLockRetryMillis apart. False when the
  // board could not be had: no turn, the lock still held, or no regular
  // file that can be opened (which is not retried).
  bool Open(const std::string& path, const std::function<bool()>& stopping);
  // Appends `line` whole at the end. When the write fails (a full disk), the
  // file is cut back to its old length, so no torn line stays; false then.
  bool Append(std::string_view line);
  std::vector<std::string> NewestLines(int max_lines) { return ReadNewestLines(file_, max_lines); }
  // Closes the file, then passes the turn on.
  void Close();

 private:
  // Declared first, so it ends after the file has been closed: the next
  // request then finds the lock free at once.
  TChatBoardTurn turn_;
  FileStream file_;
};

}  // namespace hearth
