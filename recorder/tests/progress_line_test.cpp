// The progress line: nothing in the first second, then one line written
// over at most four times a second, erased at the end; nothing to erase
// when nothing was said.
#include "recorder/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

using namespace std::chrono_literals;

class ProgressLineTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  // What was written since the last look.
  std::string written() {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  recorder::ProgressLine::Clock clock() {
    return [this] { return now; };
  }

  int pipe_[2] = {-1, -1};
  std::chrono::steady_clock::time_point now{};
};

TEST_F(ProgressLineTest, SaysNothingInTheFirstSecondThenOneLineWrittenOverAndErased) {
  {
    recorder::ProgressLine line(pipe_[1], "intro-record", clock());
    line.reached(3 * pc::kTimerInputHz);
    now += 999ms;
    line.reached(4 * pc::kTimerInputHz);
    EXPECT_EQ(written(), "");
    now += 1ms;
    line.reached(5 * pc::kTimerInputHz);
    EXPECT_EQ(written(), "\rintro-record: recording, 5 s of the show so far\x1b[K");
    now += 249ms;
    line.reached(6 * pc::kTimerInputHz);
    EXPECT_EQ(written(), "");
    now += 1ms;
    line.reached(7 * pc::kTimerInputHz + pc::kTimerInputHz / 2);
    EXPECT_EQ(written(), "\rintro-record: recording, 7 s of the show so far\x1b[K");
    line.erase();
    EXPECT_EQ(written(), "\r\x1b[K");
    line.erase();
    EXPECT_EQ(written(), "");
    now += 1s;
    line.reached(8 * pc::kTimerInputHz);
    EXPECT_EQ(written(), "\rintro-record: recording, 8 s of the show so far\x1b[K");
  }
  // Ended with a line shown: it is taken away.
  EXPECT_EQ(written(), "\r\x1b[K");
  {
    recorder::ProgressLine quick(pipe_[1], "intro-record", clock());
    quick.reached(pc::kTimerInputHz);
  }
  EXPECT_EQ(written(), "");
}

}  // namespace
