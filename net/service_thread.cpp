/*
 * Runs the loop from construction until Stop, which requests the end before it joins; a repeated
 * Stop finds nothing joinable and returns.
 */
#include "net/service_thread.h"

#include "net/service_loop.h"

namespace hearth {

TOakServiceThread::TOakServiceThread(std::vector<TOakServer*> servers)
    : servers_(std::move(servers)), thread_([this] { RunServiceLoop(servers_, stop_); }) {}

TOakServiceThread::~TOakServiceThread() {
  Stop();
}

void TOakServiceThread::Stop() {
  if (!thread_.joinable()) return;
  stop_.Request();
  thread_.join();
}

}  // namespace hearth
