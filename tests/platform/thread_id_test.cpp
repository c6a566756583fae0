/*
 * Checks that thread ids are stable within a thread, differ between threads and are not inherited
 * through fork.
 */
#include "platform/thread_id.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace hearth {
namespace {

TEST(ThreadId, EachThreadHasItsOwnAndAForkedChildItsOwnToo) {
  const uint32_t mine = CurrentThreadId();
  EXPECT_EQ(CurrentThreadId(), mine);
  std::atomic<uint32_t> other{0};
  std::thread([&] { other = CurrentThreadId(); }).join();
  EXPECT_NE(other.load(), mine);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The parent has already asked for its id, so one cached across fork would show here. _exit
  // skips the exit handlers copied from the parent.
  if (child == 0) _exit(CurrentThreadId() == static_cast<uint32_t>(getpid()) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child must log its own id";
}

}  // namespace
}  // namespace hearth
