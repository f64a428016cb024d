#include "recorder/tone_list.h"

#include <cstdio>

namespace recorder {

namespace {

void appendLine(std::string& csv, const pc::PlayedTone& t) {
  char line[96];
  std::snprintf(line, sizeof line, "%lld,%d,%u,%lld\n", static_cast<long long>(t.start),
                t.frequency, static_cast<unsigned>(t.divisor), static_cast<long long>(t.periods));
  csv += line;
}

// The tone a count loaded at `at` starts, named as pc::tonesPlayed names
// it: the tone of that count loaded alone, as its mode word and two bytes.
pc::PlayedTone toneLoaded(pc::Clocks at, std::uint32_t count) {
  const auto divisor = static_cast<std::uint16_t>(count & 0xFFFF);
  constexpr std::uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
  const std::vector<pc::PortWrite> alone = {
      {at, pc::port::kPitControl, kChannel2SquareWave},
      {at, pc::port::kPitChannel2, static_cast<std::uint8_t>(divisor & 0xFF)},
      {at, pc::port::kPitChannel2, static_cast<std::uint8_t>(divisor >> 8)},
  };
  return pc::tonesPlayed(alone).at(0);
}

}  // namespace

std::string toneList(const std::vector<pc::PlayedTone>& tones) {
  std::string csv = kToneListHeader;
  csv += '\n';
  for (const pc::PlayedTone& t : tones) appendLine(csv, t);
  return csv;
}

ToneListWriter::ToneListWriter(ByteSink& out) : out_(out) {
  out_.write(std::string(kToneListHeader) + "\n");
}

void ToneListWriter::writeLine(const pc::PlayedTone& tone) {
  std::string line;
  appendLine(line, tone);
  out_.write(line);
}

void ToneListWriter::portWritten(const pc::PortWrite& w) {
  const pc::SpeakerEvent event = ports_.decode(w);
  // A tone ends at the next divisor or the speaker switched off; one that
  // has not sounded a whole period is still open to a later end.
  const auto finish = [this](pc::Clocks at) {
    if (sounding_ && sounding_->periods == 0) {
      sounding_->periods = (at - sounding_->start) / pc::kPlayerPeriodClocks;
    }
  };
  if (event.kind == pc::SpeakerEvent::Kind::gateWritten && event.gate.off()) finish(event.at);
  if (event.kind != pc::SpeakerEvent::Kind::countLoaded) return;
  finish(event.at);
  if (sounding_) writeLine(*sounding_);
  sounding_ = toneLoaded(event.at, event.count);
}

void ToneListWriter::end(const ShowEnd&) {
  if (sounding_) writeLine(*sounding_);
  sounding_.reset();
}

}  // namespace recorder
