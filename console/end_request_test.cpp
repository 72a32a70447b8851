#include "console/end_request.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

using std::chrono::milliseconds;

// The main thread reaches a prompt while the requesting thread waits: it
// takes the end over, and the requesting thread learns so.
TEST(EndRequest, TheMainThreadTakesItOverAtAPrompt) {
  EndRequest request;
  EXPECT_FALSE(request.take_over()) << "taken over before any request";
  std::atomic<int> wakes{0};
  bool taken_over = false;
  std::thread handler([&] {
    taken_over = request.request_and_wait(milliseconds(60000), milliseconds(1),
                                          [&wakes] { ++wakes; });
  });
  while (!request.requested()) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(request.take_over());
  handler.join();
  EXPECT_TRUE(taken_over);
  EXPECT_GE(wakes, 1);
}

// Too late: the requesting thread gave up, and the main thread, reaching a
// prompt afterwards, must not begin to write.
TEST(EndRequest, TooLateItIsNotTakenOver) {
  EndRequest request;
  int wakes = 0;
  EXPECT_FALSE(request.request_and_wait(milliseconds(0), milliseconds(1),
                                        [&wakes] { ++wakes; }));
  EXPECT_TRUE(request.requested());
  EXPECT_FALSE(request.take_over());
  EXPECT_FALSE(request.request_and_wait(milliseconds(60000), milliseconds(1),
                                        [&wakes] { ++wakes; }));
}

}  // namespace
}  // namespace tabrin
