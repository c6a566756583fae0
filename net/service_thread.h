#pragma once
// Runs RunServiceLoop over a set of servers on a thread of its own, until
// Stop: for tests and tools that drive servers beside their own work.
// After Stop (or the destructor) the thread that called it is the servers'
// service thread.
#include <thread>
#include <vector>

#include "net/oak_server.h"
#include "platform/stop_source.h"

namespace hearth {

class TOakServiceThread {
 public:
  explicit TOakServiceThread(std::vector<TOakServer*> servers);
  TOakServiceThread(const TOakServiceThread&) = delete;
  TOakServiceThread& operator=(const TOakServiceThread&) = delete;
  ~TOakServiceThread();  // Stop

  // Ends the loop and waits for its thread.
  void Stop();

 private:
  std::vector<TOakServer*> servers_;
  StopEvent stop_;
  std::thread thread_;
};

}  // namespace hearth
