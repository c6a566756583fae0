#pragma once
// The server address check (AutoCheckCGI): one thread per service start that
// asks the check's endpoint for the address under which this host is seen,
// and makes a good answer the server's ServerIPAddress.
//
// The thread and the server meet only in a TAddressCheckLink that both hold.
// The server's release withdraws the check (its waits end at once and its
// result is dropped) and then lets go of the link, so a check that is still
// running never touches a released server.
#include <atomic>
#include <memory>
#include <mutex>

namespace hearth {

class THearth;

class TAddressCheckLink {
 public:
  explicit TAddressCheckLink(THearth& server) : server_(&server) {}

  // The server is being released: a running check ends soon and changes
  // nothing.
  void Withdraw() { withdrawn_.store(true, std::memory_order_release); }
  const std::atomic<bool>& Withdrawn() const { return withdrawn_; }
  // The server is gone: nothing may touch it any more. Withdraws too.
  void Detach();

  // The end of a check: the server's ServerIPAddress becomes `address` when
  // one is given and the check was not withdrawn, and CheckThreads drops by
  // one; nothing at all once the server is detached.
  void Finish(const std::string* address);

 private:
  std::mutex lock_;  // guards server_ against Detach
  THearth* server_;
  std::atomic<bool> withdrawn_{false};
};

// The thread of one check. It frees itself when it ends.
class TCGICheckThread {
 public:
  // Raises the server's CheckThreads and starts the thread; false (and the
  // counter as it was) when no thread could be started.
  static bool Start(THearth& server, std::shared_ptr<TAddressCheckLink> link);

 private:
  static void Execute(const std::shared_ptr<TAddressCheckLink>& link, const std::string& host,
                      int32_t port);
};

}  // namespace hearth
