/*
 * Blocks the stop and reload signals so that they stay pending, then reads them from a signalfd.
 * BlockStopSignals must run before other threads start, as they inherit its mask.
 */
#include "platform/stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace hearth {

namespace {
sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}
}  // namespace

bool BlockStopSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  bool ok = ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
  // A write past a file-size limit then fails with EFBIG (the upload or log
  // line fails) instead of killing the whole process.
  ok = ::sigaction(SIGXFSZ, &ignore, nullptr) == 0 && ok;
  sigset_t set = StopSet();
  // The mask call comes first in the expression, so the signals are blocked even when a sigaction
  // above failed.
  return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0 && ok;
}

bool RestoreHangupSignal() {
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  return ::pthread_sigmask(SIG_UNBLOCK, &hangup, nullptr) == 0;
}

StopSignals::StopSignals() {
  sigset_t set = StopSet();
  fd_.Reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
}

bool StopSignals::Consume() {
  bool stop = false;
  signalfd_siginfo info{};
  // Reads until the non-blocking descriptor is empty, so one call may find both a stop and a
  // reload; the reload is kept in reload_ for TakeReload.
  while (::read(fd_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) stop = true;
    if (info.ssi_signo == SIGHUP) reload_ = true;
  }
  return stop;
}

// Several SIGHUPs read before this call count as one reload.
bool StopSignals::TakeReload() {
  const bool reload = reload_;
  reload_ = false;
  return reload;
}

void SendStopSignalToSelf() {
  ::kill(::getpid(), SIGTERM);
}

}  // namespace hearth
