#include "console/progress_line.h"

#include <string>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

TEST(ProgressLine, ShowsOnlyATaskThatTakesLongAndErasesIt) {
  std::string written;
  ProgressLine::Clock::time_point now{};
  ProgressLine line([&](std::string_view text) { written += text; },
                    [&] { return now; });
  const auto later = [&](int ms) { now += std::chrono::milliseconds(ms); };

  // A quick task leaves nothing.
  line.begin("読み込み中");
  line.advance(50, 100);
  later(400);
  line.advance(100, 100);
  line.end();
  EXPECT_EQ("", written);

  // A long one shows from half a second on, each percentage once.
  line.begin("保存中");
  line.advance(10, 200);
  later(499);
  line.advance(20, 200);
  EXPECT_EQ("", written);
  later(1);
  line.advance(21, 200);
  line.advance(21, 200);
  line.advance(200, 200);
  EXPECT_EQ("\r保存中 10%\r保存中 100%", written);
  written.clear();
  line.end();
  EXPECT_EQ("\r                    \r", written);
  written.clear();
  line.end();
  EXPECT_EQ("", written);
}

}  // namespace
}  // namespace tabrin
