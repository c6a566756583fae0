/*
 * Keeps the base folder in one string behind one mutex; the executable's folder is looked up only
 * while that string is empty, so a folder set earlier wins.
 */
#include "platform/base_dir.h"

#include <unistd.h>

#include <mutex>

namespace hearth {
namespace {

// Never destroyed: threads cut off by a forced stop may still log at exit.
std::mutex& BaseDirLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::string& BaseDirValue() {
  static std::string* value = new std::string;
  return *value;
}

std::string ExeFolder() {
  char buf[4096];
  // readlink writes no closing NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

std::string BaseDir() {
  std::lock_guard<std::mutex> hold(BaseDirLock());
  if (BaseDirValue().empty()) BaseDirValue() = ExeFolder();
  return BaseDirValue();
}

void SetBaseDir(const std::string& dir) {
  std::lock_guard<std::mutex> hold(BaseDirLock());
  BaseDirValue() = dir;
  // An empty `dir` becomes "/", so BaseDir doesn't look up the executable's folder afterwards.
  if (BaseDirValue().empty() || BaseDirValue().back() != '/') BaseDirValue() += '/';
}

}  // namespace hearth
