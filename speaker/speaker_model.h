// The PC's own speaker: the exact renderer's square wave as the small paper
// cone behind the grille of a metal case gave it out.
//
// Nobody heard the ideal square wave the renderer makes (SpeakerSound): the
// motherboard's filter sits far above hearing, so it was the speaker's
// mechanics that shaped the sound. This model is a second stage after the
// renderer, at its 48 kHz rate: a written target response (kTarget, a level
// against frequency) made by a fixed cascade of second-order sections, each
// standing for one part of the speaker (see speaker_model.cpp for the figures
// and where each comes from):
//
//   1. high-pass, the cone on its suspension below the resonance; its two
//      zeros at 0 Hz make it the cascade's DC blocker, so the gate's steps
//      (and a short low tone, which is a single step up and down) do not
//      push the sound off centre;
//   2. a peak, the cone's resonance;
//   3. a smaller peak, the ringing of the case and its grille;
//   4. and 5. low-passes, the roll-off above a few kilohertz.
//
// The coefficients are computed at compile time from the design (with
// series in plain double arithmetic, no library functions), so they are the
// same bits on every target. Filtering allocates nothing, and is double
// arithmetic in a fixed order (the sections in turn, sample by sample; the
// source file is built without fused multiply-adds), so the same input
// gives the same samples on every target and on every thread.
//
// Rest. The model's state is a function of the samples it has been given
// since its reset (or construction), not of how they were split into blocks.
// A reset model is at rest: silence in, silence out, and it costs nothing.
// After the sound stops, the sections ring on and decay; once the input is
// silent and every state has fallen below kRestLevel (some 240 dB below full
// scale, long before anything could reach the slow subnormal range), the
// state is set to exactly zero: at rest again, as if reset. So a model fed a
// silence from its reset and one that rang out some time ago are the same
// model, and a renderer's silence may be skipped while the model is at rest
// without changing a sample (the audio device's stream, which begins late
// and skips long silences, plays what the recorder writes from machine time
// 0).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace speaker {

// What the front-ends play and record: the exact square wave (the default),
// or that wave as the PC's own speaker gave it out. One name each, the same
// in every front-end (INTRO_SPEAKER for the show, --speaker for the
// recorder).
enum class SpeakerOutput { exact, speaker };

std::string_view speakerOutputName(SpeakerOutput output);
// "exact" or "speaker"; anything else is none.
std::optional<SpeakerOutput> speakerOutputNamed(std::string_view name);
// For messages: the names, as "exact or speaker".
inline constexpr const char* kSpeakerOutputChoices = "exact or speaker";

class SpeakerModel {
 public:
  // One point of the target: a steady sine of `hz` comes out `db` louder
  // than it goes in (the exact renderer's level). Between the points the
  // target is a straight line in dB against log frequency.
  struct TargetPoint {
    double hz;
    double db;
  };
  static const std::array<TargetPoint, 22> kTarget;
  // The target at `hz`, from kTarget's first point to its last.
  static double targetDb(double hz);

  // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
  struct Section {
    double b0, b1, b2, a1, a2;
  };
  static constexpr std::size_t kSections = 5;
  static const std::array<Section, kSections>& cascade();
  // The cascade's response to a steady sine of `hz`, in dB, from its
  // coefficients (what the figures measure the filtering against).
  static double responseDb(double hz);

  // Below this every state is as good as zero (2^-40: 240 dB below full
  // scale).
  static constexpr double kRestLevel = 0x1p-40;

  SpeakerModel() = default;
  // At rest, as new.
  void reset();
  // Filters `count` samples in place.
  void process(float* samples, std::size_t count);
  // Nothing rings: the next silent samples stay exactly silent.
  bool atRest() const { return rest_; }

 private:
  // The transposed direct form's two states of each section.
  struct State {
    double s1 = 0.0;
    double s2 = 0.0;
  };

  std::array<State, kSections> state_{};
  bool rest_ = true;
};

}  // namespace speaker
