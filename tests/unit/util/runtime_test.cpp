/*
 * Spawns tasks on a runtime and watches, from the test thread, that blocked tasks do not hold up
 * new ones, that the thread count falls to zero when idle and that a later spawn still runs.
 */
#include "util/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Tasks that block until every one of them has started can only finish if the pool grows.
TEST(Runtime, BlockedTasksNeverStarveANewOne) {
  norvala::util::Runtime runtime;
  constexpr int blocked = 12;
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> finished = 0;
  for (int i = 0; i < blocked; ++i) {
    runtime.spawn([&] {
      std::unique_lock lock(mutex);
      ++started;
      cv.notify_all();
      // The wait gives up the mutex while it sleeps, which lets the next task in to count itself;
      // the twelfth makes the condition true for all.
      cv.wait_for(lock, 10s, [&] { return started == blocked; });
      ++finished;
    });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return started == blocked; }));
  }
  while (finished < blocked) std::this_thread::sleep_for(1ms);
  EXPECT_GE(runtime.thread_count(), 1u);
}

TEST(Runtime, IdleThreadsRetire) {
  norvala::util::Runtime runtime(20ms);
  std::atomic<int> done = 0;
  for (int i = 0; i < 4; ++i) runtime.spawn([&] { ++done; });
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((done < 4 || runtime.thread_count() > 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(runtime.thread_count(), 0u);
  // The count has just been checked to be zero, so this task can only run if spawn starts a new
  // thread.
  runtime.spawn([&] { ++done; });
  while (done < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done, 5);
}

}  // namespace
