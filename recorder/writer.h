// What the recorder's writers are told as the machine runs the show, so that
// each output is written as the show goes and none of them keeps the whole
// show: the frames, the pictures the monitor shows at its refreshes, the
// port writes, the speaker's samples as they are rendered, and the end.
//
// Everything comes in machine-time order: a frame shown at refresh k comes
// after the sound up to that refresh's moment (so a writer that interleaves
// pictures and sound has both up to the same moment), and the end comes
// last, after the last refresh and the last samples. A writer writes its
// bytes to a ByteSink as it goes (an output file, or a string for the
// tests); one that fails throws, which ends the recording.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/pc.h"
#include "platform/video_board.h"

namespace recorder {

// Where a writer's bytes go: appended, or (for a header whose sizes are
// known only at the end) written over bytes already written.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // Over the bytes from `offset`, which must all have been written already.
  virtual void writeAt(std::uint64_t offset, std::string_view bytes) = 0;
  // `count` zero bytes appended (a file may keep a long run as a hole).
  virtual void zeros(std::uint64_t count) {
    static constexpr std::array<char, 4096> kZeros{};
    while (count > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
      write(std::string_view(kZeros.data(), n));
      count -= n;
    }
  }
};

// A sink that keeps the bytes, for the functions that return a whole file.
class StringSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  void writeAt(std::uint64_t offset, std::string_view bytes) override {
    bytes_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  }
  void zeros(std::uint64_t count) override { bytes_.append(static_cast<std::size_t>(count), '\0'); }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// How the show ended.
struct ShowEnd {
  pc::Clocks end = 0;  // machine time at which the process ended
  // The show's last refresh: the first at or after the end of the process,
  // or the one that first shows the last frame if that is later.
  std::int64_t lastRefresh = 0;
  int exitStatus = 0;
  const pc::VideoFrame* lastFrame = nullptr;  // the last frame published
};

class ShowWriter {
 public:
  virtual ~ShowWriter() = default;

  // Every frame the program publishes, shown or not, starting with the
  // screen at power-on (machine time 0).
  virtual void framePublished(const pc::VideoFrame& frame) { (void)frame; }

  // The monitor shows `frame` from refresh `refresh` (at machine time `at`,
  // pc::refreshClock) on, until the next call: refresh 0, then each refresh
  // whose frame differs from the one before. Unchanged refreshes are not
  // told (blinking, which changes the picture without a new frame, is the
  // writer's to work out from the refresh numbers, pc::blinkPhaseAtRefresh).
  virtual void frameShown(std::int64_t refresh, pc::Clocks at, const pc::VideoFrame& frame) {
    (void)refresh, (void)at, (void)frame;
  }

  // A port write the show made, up to the end of the process.
  virtual void portWritten(const pc::PortWrite& w) { (void)w; }

  // The speaker's next samples, 48 kHz mono (speaker::SpeakerSound), in the
  // sound asked for: sample 0 at machine time 0, each call going on where
  // the one before ended, up to the end of the process or of the last
  // write's step, then the speaker's ring-out.
  virtual void sound(std::span<const float> samples) { (void)samples; }
  // The next `count` samples are all 0.0 (a silence the renderer skipped):
  // told as sound() of zeros, unless the writer has a quicker way.
  virtual void silence(std::int64_t count) {
    static constexpr std::array<float, 4096> kZeros{};
    while (count > 0) {
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(count, static_cast<std::int64_t>(kZeros.size())));
      sound(std::span<const float>(kZeros.data(), n));
      count -= static_cast<std::int64_t>(n);
    }
  }

  // The show is over: nothing more comes. The writer finishes its output.
  virtual void end(const ShowEnd& end) = 0;
};

}  // namespace recorder
