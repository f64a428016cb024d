#include "speaker/speaker_model.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "speaker/speaker_sound.h"

namespace speaker {

std::string_view speakerOutputName(SpeakerOutput output) {
  switch (output) {
    case SpeakerOutput::exact:
      return "exact";
    case SpeakerOutput::speaker:
      return "speaker";
  }
  return "exact";
}

std::optional<SpeakerOutput> speakerOutputNamed(std::string_view name) {
  if (name == "exact") return SpeakerOutput::exact;
  if (name == "speaker") return SpeakerOutput::speaker;
  return std::nullopt;
}

// The response the model is made to give, against the exact renderer's
// level. These are this program's own choices for a small PC speaker (a
// paper cone of some 57 mm in a closed metal case, behind a slotted grille),
// not the measurements of any one machine:
//
// - The cone's resonance at 410 Hz, 5 dB above the middle of the band: the
//   cone's mass on the spring of its suspension and of the little air shut
//   in behind it, lightly damped (the paper and a stiff surround), so it
//   peaks rather than settles.
// - Below the resonance the suspension holds the cone back: 12 dB less an
//   octave, so the show's lowest tones (37 Hz, 39 dB down) are heard by
//   their harmonics, as a buzz, which is how a PC's low tones sound.
// - A flat middle, 800 Hz to 2 kHz, within a dB of the exact level.
// - The case's ringing: its thin panels and the grille in front of the cone
//   add a broad 1.5 dB lift near 2.8 kHz.
// - Above a few kilohertz the cone's mass (and its paper breaking up into
//   parts that no longer move together) cannot follow the coil: 3 dB down at
//   4 kHz, 12 dB an octave beyond, steepening to 24 dB an octave past 8 kHz
//   (the grille and the case's inside take what is left).
//
// The points are rounded to half a dB; the cascade below was set to meet
// them (the figures measure how closely: sound_bench's model.response_*).
const std::array<SpeakerModel::TargetPoint, 22> SpeakerModel::kTarget = {{
    {50, -33.5},    // far below the resonance: the suspension's 12 dB an octave
    {100, -21.5},   //
    {200, -9.0},    //
    {280, -2.0},    // the rise to the resonance
    {335, 2.5},     //
    {375, 4.5},     //
    {420, 5.0},     // the cone's resonance (its top near 410 Hz)
    {470, 4.0},     //
    {530, 3.0},     // the resonance's upper side, damped by the paper
    {630, 2.0},     //
    {800, 1.0},     //
    {1000, 0.5},    // the flat middle
    {1400, 0.5},    //
    {2000, 0.5},    //
    {2500, 1.5},    // the case and grille ringing
    {2800, 2.0},    //
    {3150, 0.5},    //
    {4000, -3.0},   // the cone's mass: the roll-off begins
    {5600, -9.0},   //
    {6700, -13.0},  //
    {8000, -18.0},  // the grille and the case's inside: steeper still
    {10000, -25.5},
}};

double SpeakerModel::targetDb(double hz) {
  std::size_t i = 0;
  while (i + 2 < kTarget.size() && kTarget[i + 1].hz < hz) ++i;
  const TargetPoint& a = kTarget[i];
  const TargetPoint& b = kTarget[i + 1];
  const double t = (std::log(hz) - std::log(a.hz)) / (std::log(b.hz) - std::log(a.hz));
  return a.db + t * (b.db - a.db);
}

namespace {

// --- The design, at compile time -----------------------------------------------
//
// Sine, cosine and the power of ten by their series, in plain double
// arithmetic: the compiler evaluates them with correctly rounded operations,
// so the coefficients are the same bits whatever the target's libm.

constexpr double sineOf(double x) {  // |x| well below pi
  double term = x;
  double sum = x;
  for (int k = 1; k < 30; ++k) {
    term *= -x * x / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

constexpr double cosineOf(double x) {
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 30; ++k) {
    term *= -x * x / static_cast<double>((2 * k - 1) * (2 * k));
    sum += term;
  }
  return sum;
}

constexpr double exponentOf(double x) {  // |x| below 1
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= x / static_cast<double>(k);
    sum += term;
  }
  return sum;
}

constexpr double kLn10 = 2.302585092994045684;

enum class Kind { highPass, peak, lowPass };

struct Design {
  Kind kind;
  double hz;
  double q;
  double db;  // peaks only
};

// The sections in the order they filter. The two peaks and the two ends
// together give kTarget (see above for where each comes from).
constexpr std::array<Design, SpeakerModel::kSections> kDesign = {{
    {Kind::highPass, 350.0, 0.71, 0.0},  // the suspension, below the resonance
    {Kind::peak, 390.0, 1.5, 7.0},       // the cone's resonance
    {Kind::peak, 2800.0, 2.5, 3.0},      // the case and grille
    {Kind::lowPass, 4000.0, 0.71, 0.0},  // the cone's mass
    {Kind::lowPass, 8000.0, 0.6, 0.0},   // the grille and the case's inside
}};

// The second-order sections of the usual bilinear designs (the analogue
// section's frequency prewarped).
constexpr SpeakerModel::Section sectionFor(const Design& d) {
  const double w = 2.0 * std::numbers::pi * d.hz / SpeakerSound::kSampleRate;
  const double cosine = cosineOf(w);
  const double alpha = sineOf(w) / (2.0 * d.q);
  switch (d.kind) {
    case Kind::highPass: {
      const double a0 = 1.0 + alpha;
      // b1 = -2 b0 and b2 = b0 exactly: the coefficients sum to exactly
      // zero, so a constant input gives nothing out.
      const double b0 = (1.0 + cosine) / 2.0 / a0;
      return {b0, -2.0 * b0, b0, -2.0 * cosine / a0, (1.0 - alpha) / a0};
    }
    case Kind::lowPass: {
      const double a0 = 1.0 + alpha;
      // 1 - cos w as 2 sin^2(w / 2), which keeps its digits at low w.
      const double half = sineOf(w / 2.0);
      const double b0 = half * half / a0;
      return {b0, 2.0 * b0, b0, -2.0 * cosine / a0, (1.0 - alpha) / a0};
    }
    case Kind::peak: {
      const double gain = exponentOf(d.db / 40.0 * kLn10);  // 10^(db / 40)
      const double a0 = 1.0 + alpha / gain;
      return {(1.0 + alpha * gain) / a0, -2.0 * cosine / a0, (1.0 - alpha * gain) / a0,
              -2.0 * cosine / a0, (1.0 - alpha / gain) / a0};
    }
  }
  return {1.0, 0.0, 0.0, 0.0, 0.0};
}

constexpr std::array<SpeakerModel::Section, SpeakerModel::kSections> designCascade() {
  std::array<SpeakerModel::Section, SpeakerModel::kSections> sections{};
  for (std::size_t i = 0; i < kDesign.size(); ++i) sections[i] = sectionFor(kDesign[i]);
  return sections;
}

constexpr std::array<SpeakerModel::Section, SpeakerModel::kSections> kCascade = designCascade();

}  // namespace

const std::array<SpeakerModel::Section, SpeakerModel::kSections>& SpeakerModel::cascade() {
  return kCascade;
}

double SpeakerModel::responseDb(double hz) {
  const double w = 2.0 * std::numbers::pi * hz / SpeakerSound::kSampleRate;
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  std::complex<double> h = 1.0;
  for (const Section& s : kCascade)
    h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
  return 20.0 * std::log10(std::abs(h));
}

void SpeakerModel::reset() {
  state_.fill(State{});
  rest_ = true;
}

void SpeakerModel::process(float* samples, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    const double x = samples[n];
    if (rest_) {
      if (x == 0.0) continue;  // silence at rest stays silence, as it is
      rest_ = false;
    }
    // The transposed direct form, section by section, each operation in
    // the order written (no fused multiply-adds in this file).
    double v = x;
    for (std::size_t i = 0; i < kSections; ++i) {
      const Section& c = kCascade[i];
      State& s = state_[i];
      const double in = v;
      v = c.b0 * in + s.s1;
      s.s1 = c.b1 * in - c.a1 * v + s.s2;
      s.s2 = c.b2 * in - c.a2 * v;
    }
    samples[n] = static_cast<float>(v);
    if (x == 0.0) {
      // Silence in: once everything has rung down, back to rest exactly.
      bool ringing = false;
      for (const State& s : state_) {
        ringing = ringing || std::fabs(s.s1) >= kRestLevel || std::fabs(s.s2) >= kRestLevel;
      }
      if (!ringing) reset();
    }
  }
}

}  // namespace speaker
