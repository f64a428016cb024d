// Captions of what is heard, for people who cannot hear it: the speaker's
// sound as a few lines of text, each shown while it sounds.
//
// The speaker sounds while port 61h has both its gate and data bits set
// and timer channel 2 has a count loaded. Sounds that follow each other with
// less than kBurstGap of silence between them are one burst, captioned once
// from its first tone to the end of its last; where nothing sounds there is
// no caption. Pure: the same port writes give the same captions, whichever
// front shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "front/text/text_mirror.h"
#include "platform/pc.h"
#include "recorder/writer.h"

namespace recorder {

// The longest silence within one burst, as the text mirror hears it (half a
// second), so that the captions of a video and those of the page and the
// terminal tell the same bursts.
inline constexpr pc::Clocks kBurstGap = front::text::TextMirror::kQuietGap;

// The wording, in square brackets as captions of sounds are: a burst as the
// text mirror says it.
inline constexpr std::string_view kOneBeepCaption = "[PC speaker: a beep]";
inline constexpr std::string_view kBurstCaption = front::text::kSoundStartedCaption;

// A stretch of machine time in which the speaker sounds.
struct Sounding {
  pc::Clocks start = 0;
  pc::Clocks end = 0;
  friend bool operator==(const Sounding&, const Sounding&) = default;
};

// Where the speaker sounds, in time order, from the port writes (in time
// order); a sound still going at `end` (the end of the show) ends there.
// Each count loaded while the speaker sounds starts a new stretch (a new
// tone) at once after the one before.
std::vector<Sounding> soundings(const std::vector<pc::PortWrite>& writes, pc::Clocks end);

struct Caption {
  pc::Clocks start = 0;
  pc::Clocks end = 0;
  std::string text;
  friend bool operator==(const Caption&, const Caption&) = default;
};

// The soundings joined into bursts: one caption each.
std::vector<Caption> soundCaptions(const std::vector<Sounding>& soundings);

// Milliseconds from machine time 0 to `at`, rounded to nearest.
std::int64_t captionMilliseconds(pc::Clocks at);

// A WebVTT time, HH:MM:SS.mmm.
std::string webVttTime(std::int64_t milliseconds);

// The captions as a WebVTT file: its header, then one cue each.
std::string webVttFile(const std::vector<Caption>& captions);

// The WebVTT file written as the show runs: the speaker's port writes kept
// (a few for each tone), the file written at the end.
class WebVttWriter final : public ShowWriter {
 public:
  explicit WebVttWriter(ByteSink& out) : out_(out) {}
  void portWritten(const pc::PortWrite& w) override;
  void end(const ShowEnd& end) override;

 private:
  ByteSink& out_;
  std::vector<pc::PortWrite> speakerWrites_;
};

}  // namespace recorder
