#pragma once
// Whole HTTP requests in-process: a THearth loaded on a scratch base folder,
// and one request at a time run through its HandleConnection on a loopback
// connection, the way a connection thread runs it. The reverse lookup is
// answered by a resolver that knows no names, so no test waits on the name
// service.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "httpd/hearth_server.h"
#include "tests/support/scratch_folder.h"

namespace hearth::httpd_test {

// What a client received, split at the end of the header block.
struct TExchange {
  std::string Bytes;  // everything, until the server closed the connection
  // The status line and header fields with their empty line, the value of
  // "Date" replaced by "<date>" when it is a well-formed HTTP date (left as it
  // is otherwise, so a test sees it); all of Bytes when no empty line came.
  std::string Head;
  std::string Body;
  // The log lines the connection wrote, decoded as they are (Shift_JIS).
  std::vector<std::string> LogLines;
};

class ConnectionFixture : public ::testing::Test {
 protected:
  // The base folder, with public/ as RootDir in conf/server.ini.
  void SetUp() override;
  void TearDown() override;

  // Lines for conf/server.ini beyond RootDir ("key\tvalue\r\n" each); call
  // before the server is made.
  void AddSettings(const std::string& lines);
  // The server of the next requests, made now on the base folder (a derived
  // one, for a test that changes its behaviour) and loaded. Without a call
  // the first Exchange makes a plain THearth.
  void UseServer(std::unique_ptr<THearth> server);
  THearth& Server();

  // Sends `request` (at most what the socket buffers hold: it goes out
  // before the handler reads), runs HandleConnection for it, and reads the
  // answer until the connection closes.
  TExchange Exchange(std::string_view request);

  // A file below the public folder (folders made as needed), and the bytes
  // of one below the base folder.
  void WritePublic(const std::string& relative, std::string_view bytes) const;
  std::string BasePath(const std::string& relative) const { return base_.Path(relative); }

 private:
  std::vector<std::string> ReadLog() const;

  support_test::ScratchFolder base_;
  std::string settings_;
  std::unique_ptr<THearth> server_;
};

// The Shift_JIS bytes of the log's event texts.
inline constexpr std::string_view kLogTextDisconnect = "\x90\xd8\x92\x66";  // 切断
inline constexpr std::string_view kLogTextResult = "\x8c\x8b\x89\xca";      // 結果

// The sixth field on of a connection's log line (the event and its values).
std::string LogEventOf(const std::string& line);

}  // namespace hearth::httpd_test
