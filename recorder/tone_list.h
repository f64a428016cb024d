// The tones the speaker played, as CSV: one line a tone with its start in
// timer clocks, the frequency asked for, the divisor written to the timer and
// the whole player periods it sounded (the last one may be cut short by the
// end of the show).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/pit/speaker_ports.h"
#include "platform/pit/tones_played.h"
#include "recorder/writer.h"

namespace recorder {

inline constexpr const char* kToneListHeader = "start_clocks,frequency_hz,divisor,periods";

std::string toneList(const std::vector<pc::PlayedTone>& tones);

// Writes the list as the show runs, the tones read from the port writes as
// pc::tonesPlayed reads them: each line once its tone can change no more
// (the next tone has started), the last at the end.
class ToneListWriter final : public ShowWriter {
 public:
  explicit ToneListWriter(ByteSink& out);
  void portWritten(const pc::PortWrite& w) override;
  void end(const ShowEnd& end) override;

 private:
  void writeLine(const pc::PlayedTone& tone);

  ByteSink& out_;
  pc::SpeakerPorts ports_;
  std::optional<pc::PlayedTone> sounding_;  // the last tone, still open
};

}  // namespace recorder
