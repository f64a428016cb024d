// One run of the whole show on the PC, unpaced, for the recorder: told to
// its writers as it runs (runShow), or kept whole (recordShow): the frames
// the program published, the ones the monitor's refreshes showed, the port
// writes that make the sound, and the moment the process ended.
// Deterministic: the same settings give the same recording.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "front/replay/input_log.h"
#include "platform/pc.h"
#include "platform/video_board.h"
#include "recorder/writer.h"
#include "speaker/speaker_model.h"

namespace recorder {

struct ShowSettings {
  // Time of day when the PC is switched on, in hundredths since midnight.
  std::uint32_t startHundredths = 12 * 360000;
  // The BIOS text mode the show starts from. In mode 2 (the mode the show
  // sets itself) the credits page and the farewell line stay on the screen
  // at the end; in mode 3 the end sets the mode again and blanks it.
  std::uint8_t startBiosMode = 2;
  // The key (Enter) comes this long after the show first waits for one...
  pc::Clocks keyAfterPrompt = pc::kTimerInputHz;
  // ...or, when set, is typed at this moment, during the animation.
  bool typeAhead = false;
  pc::Clocks typeAheadAt = pc::kTimerInputHz / 2;
  // A real run played again: its start time, start mode and keystrokes at
  // their clocks replace everything above.
  std::optional<front::replay::InputLog> replay;
};

// A frame as the monitor shows it: from refresh `first` on, until the next
// one's first refresh.
struct ShownFrame {
  std::int64_t first = 0;
  std::size_t frame = 0;  // index into the recording's frames
  friend bool operator==(const ShownFrame&, const ShownFrame&) = default;
};

struct Recording {
  // Every frame the program published, in time order, starting with the
  // screen at power-on (machine time 0).
  std::vector<pc::VideoFrame> frames;
  // What the machine's refreshes showed, in order: refresh 0's frame, then
  // each frame from the refresh that first showed it. A frame replaced
  // before the next refresh is in `frames` but not here.
  std::vector<ShownFrame> shown;
  // The show's last refresh: the first at or after the end of the process,
  // or the one that first shows the last frame if that is later.
  std::int64_t lastRefresh = 0;
  std::vector<pc::PortWrite> portWrites;  // up to the end of the process
  pc::Clocks end = 0;                     // machine time at which the process ended
  int exitStatus = 0;
};

// Told how far the show has come, once a second of machine time.
class ShowProgress {
 public:
  virtual ~ShowProgress() = default;
  virtual void reached(pc::Clocks machineTime) = 0;
};

// Runs the show from power-on to its end, telling each writer everything
// as it happens (recorder/writer.h), the speaker's samples rendered as
// `sound` (none when it is not set) as the machine passes them. Returns how
// the show ended, as the writers were told (without the last frame, which
// is the machine's). Throws std::runtime_error when the show does not come
// to an end (it waits for a key that never comes), and whatever a writer
// throws.
ShowEnd runShow(const ShowSettings& settings, std::span<ShowWriter* const> writers,
                std::optional<speaker::SpeakerOutput> sound = std::nullopt,
                ShowProgress* progress = nullptr);

// Runs the show from power-on to its end and keeps all of it. Throws as
// runShow.
Recording recordShow(const ShowSettings& settings);

// Tells the writer a kept recording as runShow would have told it, the
// speaker's samples `sound` among it (none: no sound is told).
void replayRecording(const Recording& recording, ShowWriter& writer,
                     std::span<const float> sound = {});

}  // namespace recorder
