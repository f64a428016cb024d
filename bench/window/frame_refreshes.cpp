// The refreshes at which the show's frames first reach the monitor, as the
// recorder's timeline has them (the show is the same in every run): the
// frames from the first with anything lit on, as "FRAME REFRESH CLOCK"
// lines (CLOCK: the machine time of that refresh, floor(k * 1193180 / 70)).
// The PC starts in mode 3, as the window's does.
//   frame_refreshes [COUNT]   (default 20: the 19 frames and the prompt)
#include <cstdio>
#include <cstdlib>

#include "platform/machine/machine.h"
#include "recorder/show_recording.h"

namespace {

bool lit(const pc::VideoFrame& frame) {
  for (int row = 0; row < frame.rows; ++row) {
    for (int column = 0; column < frame.columns; ++column) {
      const std::uint8_t c = frame.cell(row, column).character;
      if (c != 0x00 && c != 0x20 && c != 0xFF) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 20;
  recorder::ShowSettings settings;
  settings.startBiosMode = 3;
  const recorder::Recording recording = recorder::recordShow(settings);
  long printed = 0;
  for (const recorder::ShownFrame& shown : recording.shown) {
    if (printed == 0 && !lit(recording.frames[shown.frame])) continue;
    if (printed++ == count) break;
    std::printf("%ld %lld %lld\n", printed, static_cast<long long>(shown.first),
                static_cast<long long>(shown.first * pc::kTimerInputHz / pc::kRefreshHz));
  }
  return 0;
}
