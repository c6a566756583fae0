#include "httpd/address_check.h"

#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "httpd/address_answer.h"
#include "httpd/address_query.h"
#include "httpd/hearth_server.h"

namespace hearth {

void TAddressCheckLink::Detach() {
  Withdraw();
  std::lock_guard<std::mutex> hold(lock_);
  server_ = nullptr;
}

void TAddressCheckLink::Finish(const std::string* address) {
  // Held while the server is used, so Detach can't return in the middle of a change.
  std::lock_guard<std::mutex> hold(lock_);
  if (server_ == nullptr) return;
  if (address != nullptr && !withdrawn_.load(std::memory_order_acquire)) {
    server_->ChangeSettings([address](THearthSettings& s) { s.ServerIPAddress = *address; });
  }
  server_->CheckThreads.fetch_sub(1);
}

bool TCGICheckThread::Start(THearth& server, std::shared_ptr<TAddressCheckLink> link) {
  const THearthSettingsPtr settings = server.Settings();
  // Raised before the thread exists, since a quick check could otherwise lower the count first.
  server.CheckThreads.fetch_add(1);
  try {
    std::thread(&TCGICheckThread::Execute, std::move(link), settings->AddressCheckHost,
                settings->AddressCheckPort)
        .detach();
  } catch (const std::system_error&) {
    server.CheckThreads.fetch_sub(1);
    return false;
  }
  return true;
}

void TCGICheckThread::Execute(std::shared_ptr<TAddressCheckLink> link, std::string host,
                              int32_t port) {
  std::string address;
  bool taken = false;
  try {
    if (std::optional<TCheckAnswer> answer = QueryServerAddress(host, port, link->Withdrawn())) {
      // Only a host name or an address becomes the host part of every link.
      if (std::optional<std::string> standard = StandardServerAddress(answer->Address)) {
        address = std::move(*standard);
        taken = true;
      }
    }
  } catch (const std::exception&) {
    taken = false;  // out of memory: the check ends without an answer
  }
  link->Finish(taken ? &address : nullptr);
}

}  // namespace hearth
