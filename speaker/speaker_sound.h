// The PC speaker's sound: timer channel 2 and the speaker gate turned into
// samples.
//
// The speaker is driven by timer channel 2 in mode 3 (a square wave of
// 1193180 / divisor Hz) through port 61h: bit 0 is the channel's gate, bit 1
// the speaker data line, and the speaker sounds only while both are set. This
// renderer takes the port writes (42h, 43h, 61h; others are ignored) in time
// order and turns them into mono float samples at 48 kHz, for the host's
// audio device and for a recorder that writes a WAV file.
//
// Timing. Every renderer's samples stand on one grid: sample k of the grid
// at machine time k * 1193180 / 48000 clocks, kept as an exact integer
// ratio, so a level change at any clock lands at its exact fractional sample
// position and nothing drifts however long the sound runs. A renderer's
// sample 0 is the grid's sample at or before the start it is given, so two
// renderers of the same writes (the audio device's stream and a recorder's
// file) give the very same samples where both render. The counter's edges fall on whole timer
// clocks: with divisor N it is high for (N + 1) / 2 clocks and low for N / 2 (the 8253's mode 3,
// odd counts included).
//
// The ports are decoded by the speaker's port decoder
// (platform/pit/speaker_ports.h, channel 2 through the timer's own count
// register); what they do to the sound is this renderer's. A new count takes
// effect at once, at the clock of the write that completes it: the output
// keeps its level and a fresh half-cycle of the new count starts there. So a
// tone change lands exactly where it was written (not up to half a period
// later, as the chip's reload at the end of a half-cycle would have it), and
// the wave has no step at the change. The first count after a mode word, and
// a gate that rises, start a fresh period with the output high.
//
// Edges are band-limited: each level change adds a windowed-sinc step (a
// Kaiser-windowed sinc integrated into a step, 32 taps by 64 phases with
// linear interpolation between phases; the table is made once and kept, see
// step_table.h), so high tones do not alias. A square
// wave whose fundamental is at or above the Nyquist frequency (divisor below
// 50) has nothing in the rendered band and is silent; so are the modes other
// than the square wave, and a channel that has had a mode word but no count.
//
// Level: +kAmplitude and -kAmplitude while sounding, 0.0 while silent. The
// last step's ringing finishes after the gate goes off.
//
// Deterministic; rendering allocates nothing (writes are kept in a vector
// that only grows when more writes wait than ever before).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc.h"
#include "platform/pit/speaker_ports.h"
#include "speaker/step_table.h"

namespace speaker {

class SpeakerSound {
 public:
  static constexpr int kSampleRate = 48'000;
  static constexpr float kAmplitude = 0.25F;
  static constexpr int kTaps = step_table::kTaps;
  static constexpr int kPhases = step_table::kPhases;
  // Divisors below this give a fundamental at or above the Nyquist frequency.
  static constexpr std::uint32_t kLowestAudibleDivisor = 50;

  // The whole clocks that `samples` samples span, rounded up.
  static constexpr pc::Clocks clocksForSamples(std::int64_t samples) {
    return (samples * pc::kTimerInputHz + kSampleRate - 1) / kSampleRate;
  }

  // Sample 0 is the grid's sample at or before machine time `start`.
  explicit SpeakerSound(pc::Clocks start = 0);

  // Back to the power-on state (no count, gate off, silent), sample 0 the
  // grid's at or before `start`. Writes waiting are dropped.
  void reset(pc::Clocks start);

  // A port write. Writes must come in time order; one stamped earlier than
  // the one before it counts as made at the same time. A write that comes
  // after rendering has passed writesNeededBefore(its position) is applied at
  // the earliest moment not yet rendered.
  void write(const pc::PortWrite& w);

  // Renders the next `count` samples.
  void render(float* out, std::size_t count);
  // Appends the samples that stand for machine time before `until`.
  void renderUntil(pc::Clocks until, std::vector<float>& out);

  std::int64_t samplesRendered() const { return rendered_; }
  pc::Clocks start() const { return start_; }
  // Samples that stand for machine time before t (from start).
  std::int64_t samplesBefore(pc::Clocks t) const { return samplesFromOrigin(origin_, t); }
  // The samples from start a step at machine time t has finished ringing
  // by: from there on every sample is the level the step went to.
  std::int64_t samplesToSettle(pc::Clocks t) const { return settledFromOrigin(origin_, t); }
  // The same for a renderer whose sample 0 stands for `start`.
  static std::int64_t samplesBetween(pc::Clocks start, pc::Clocks t);
  static std::int64_t samplesToSettle(pc::Clocks start, pc::Clocks t);
  // Position of machine time t in samples from start, with its fraction.
  double samplePosition(pc::Clocks t) const;
  // Rendering the first `samples` samples needs every write made before the
  // machine time returned (a band-limited step begins a little before its
  // edge).
  pc::Clocks writesNeededBefore(std::int64_t samples) const;

  // Nothing sounds, no step is still ringing and no write waits.
  bool quiet() const;
  // While quiet(): sample `samples` is the next to render, as if silence had
  // been rendered up to it (nothing is, so a long silence costs nothing).
  void skipQuiet(std::int64_t samples);

 private:
  static constexpr std::size_t kRing = 1024;  // > kChunk + kTaps, a power of two
  static constexpr std::size_t kChunk = 512;

  struct Channel {
    bool counting = false;  // a count was loaded after the last mode word
    std::uint8_t mode = 3;  // 0 to 5, as the count register gives it
    std::uint32_t divisor = 65'536;
    bool out = true;
    pc::Clocks nextToggle = 0;
  };

  bool audible() const;
  double level() const;
  pc::Clocks halfCycle(bool high) const;
  void advanceCounterTo(pc::Clocks t);
  void apply(const pc::PortWrite& w, pc::Clocks t);
  void loadCount(std::uint32_t count, pc::Clocks t);
  void generateBefore(pc::Clocks limit);
  void addStep(pc::Clocks at, double delta);

  pc::Clocks start_ = 0;     // the machine time of sample 0, rounded up to a clock
  std::int64_t origin_ = 0;  // the same, exactly: in clocks scaled by 2400
  static std::int64_t gridOrigin(pc::Clocks start);
  static std::int64_t samplesFromOrigin(std::int64_t origin, pc::Clocks t);
  static std::int64_t settledFromOrigin(std::int64_t origin, pc::Clocks t);
  std::int64_t rendered_ = 0;
  pc::Clocks processed_ = 0;  // nothing before this is still to be generated
  pc::Clocks lastWriteAt_ = 0;
  pc::SpeakerPorts ports_;  // channel 2's control word and count bytes, and port 61h
  Channel ch_;
  bool gate_ = false;
  bool data_ = false;

  std::vector<pc::PortWrite> pending_;
  std::size_t pendingHead_ = 0;

  // Band-limited steps still settling: a step's shape goes into `shape_`,
  // its full height into `settle_` at the first sample past its taps.
  std::array<double, kRing> shape_{};
  std::array<double, kRing> settle_{};
  double running_ = 0.0;
  std::int64_t ringingUntil_ = 0;  // first sample no step touches any more
};

}  // namespace speaker
