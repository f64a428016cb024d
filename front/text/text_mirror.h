// The show in words: what a person watching the screen and hearing the
// speaker notices change, for a screen reader, a live region or captions.
//
// Fed the machine's refreshes (the text screen's cells) and the speaker's
// port writes in time order, the mirror gives announcements, not a copy of
// every refresh:
//
//   - a text when it first appears on the screen, as the lines that appeared
//     together (the title's three lines, the prompt, the credits page read
//     as its lines, the farewell line). A text that only moves (the title
//     going down the diagonal) or is shown again by the next refresh is not
//     announced again; colours and the cursor are not told.
//   - a caption when the speaker starts a burst of sound, and one when it has
//     stopped. A pause in the sound shorter than kQuietGap belongs to the same
//     burst, so the stop is told only when the quiet has lasted that long, or
//     at finish().
//
// Pure and deterministic: no clock, no threads; the same feed gives the same
// announcements. Texts are UTF-8 (the PC's code page 437 as Unicode).
//
// The speaker's start comes with the port write, which is made before the
// refresh that shows the page written at the same moment (the credits page
// and the burst): a front that tells both may hold the captions until the
// next refresh's texts are told, as the terminal's --plain does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc.h"
#include "platform/pit/speaker_ports.h"
#include "platform/video_board.h"

namespace front::text {

inline constexpr std::string_view kSoundStartedCaption = "[PC speaker: a burst of random beeps]";
inline constexpr std::string_view kSoundStoppedCaption = "[PC speaker: the beeps stop]";

struct Announcement {
  enum class Kind {
    screenText,    // lines that appeared on the screen
    soundStarted,  // the speaker began to sound: lines = {kSoundStartedCaption}
    soundStopped,  // the speaker fell quiet: lines = {kSoundStoppedCaption}
  };
  Kind kind = Kind::screenText;
  pc::Clocks at = 0;  // machine time of the refresh, or of the speaker's change
  // For screen text: the new texts in screen order, each without the blanks
  // around it; a blank row between two of them is an empty line, so a page
  // reads with its paragraphs.
  std::vector<std::string> lines;
  friend bool operator==(const Announcement&, const Announcement&) = default;
};

// The words a screen reader is given for an announcement: its lines joined
// by line feeds.
std::string spokenText(const Announcement& a);

class TextMirror {
 public:
  // A pause in the speaker's sound at least this long ends a burst: half a
  // second, which a listener hears as the end (the show's tones follow each
  // other without gaps, and each lasts at most about 57 ms).
  static constexpr pc::Clocks kQuietGap = pc::kTimerInputHz / 2;

  // One refresh of the monitor. A refresh that shows the frame the last one
  // showed (the same serial) gives nothing.
  std::vector<Announcement> refresh(const pc::VideoFrame& frame);
  // One port write (every port may be passed; only the speaker's count).
  std::vector<Announcement> portWrite(const pc::PortWrite& write);
  // Machine time has reached `now` (a refresh or a port write tells the same):
  // gives the stop caption once the speaker has been quiet for kQuietGap.
  std::vector<Announcement> advance(pc::Clocks now);
  // The show has ended at `now`: gives the stop caption of a burst that is
  // still sounding (at `now`) or whose quiet has not yet lasted kQuietGap
  // (at the moment it fell quiet).
  std::vector<Announcement> finish(pc::Clocks now);

 private:
  void takeQuietStop(pc::Clocks now, std::vector<Announcement>& out);

  bool seenFrame_ = false;
  std::uint64_t lastSerial_ = 0;
  std::vector<std::string> onScreen_;  // the texts of the last frame, sorted

  pc::SpeakerPorts ports_;
  bool sounding_ = false;      // the speaker is sounding now
  bool inBurst_ = false;       // a start caption was given and no stop yet
  pc::Clocks quietSince_ = 0;  // when the speaker last fell quiet, in a burst
};

}  // namespace front::text
