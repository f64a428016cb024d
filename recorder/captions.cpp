/*
 * Gathers speaker port writes while the show runs and turns them into a WebVTT file when it ends.
 * The writes are decoded into stretches of sound, the stretches joined into bursts, and each burst
 * printed as a cue. Times stay in machine clocks until printing, so rounding cannot change where
 * bursts split.
 */
#include "recorder/captions.h"

#include <cstdio>

#include "platform/pit/speaker_ports.h"

namespace recorder {

std::vector<Sounding> soundings(const std::vector<pc::PortWrite>& writes, pc::Clocks end) {
  std::vector<Sounding> out;
  pc::SpeakerPorts ports;
  bool counted = false;  // channel 2 has a count
  bool gated = false;    // port 61h lets it through
  bool sounding = false;
  pc::Clocks since = 0;
  const auto stop = [&](pc::Clocks at) {
    // A stretch of no length, as when two counts load at the same clock, is dropped.
    if (sounding && at > since) out.push_back(Sounding{since, at});
    sounding = false;
  };
  for (const pc::PortWrite& w : writes) {
    if (w.at > end) break;
    const pc::SpeakerEvent event = ports.decode(w);
    switch (event.kind) {
      case pc::SpeakerEvent::Kind::countLoaded:
        counted = true;
        // A new tone: the one before ends here.
        stop(event.at);
        break;
      case pc::SpeakerEvent::Kind::gateWritten:
        if (!event.gate.sounds()) stop(event.at);
        gated = event.gate.sounds();
        break;
      default:
        continue;
    }
    // After a count load this reopens at the same clock; a gate write that leaves the sound on
    // changes nothing.
    if (counted && gated && !sounding) {
      sounding = true;
      since = event.at;
    }
  }
  stop(end);
  return out;
}

std::vector<Caption> soundCaptions(const std::vector<Sounding>& soundings) {
  std::vector<Caption> captions;
  std::size_t tones = 0;
  // The wording depends on the number of tones, known only once the burst is over.
  const auto close = [&] {
    if (tones == 0) return;
    captions.back().text = std::string(tones == 1 ? kOneBeepCaption : kBurstCaption);
  };
  for (const Sounding& s : soundings) {
    // Silence is measured from the latest tone's end; a gap of exactly kBurstGap starts a new
    // caption.
    if (tones > 0 && s.start - captions.back().end < kBurstGap) {
      captions.back().end = s.end;
      ++tones;
      continue;
    }
    close();
    captions.push_back(Caption{s.start, s.end, {}});
    tones = 1;
  }
  close();
  return captions;
}

std::int64_t captionMilliseconds(pc::Clocks at) {
  // Adding half the divisor makes the truncating division round to nearest.
  return (at * 1000 + pc::kTimerInputHz / 2) / pc::kTimerInputHz;
}

// For example, 3723004 gives 01:02:03.004.
std::string webVttTime(std::int64_t milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(milliseconds / 3'600'000),
                static_cast<long long>(milliseconds / 60'000 % 60),
                static_cast<long long>(milliseconds / 1000 % 60),
                static_cast<long long>(milliseconds % 1000));
  return text;
}

std::string webVttFile(const std::vector<Caption>& captions) {
  std::string vtt = "WEBVTT\n";
  for (const Caption& c : captions) {
    vtt += '\n';
    vtt += webVttTime(captionMilliseconds(c.start));
    vtt += " --> ";
    vtt += webVttTime(captionMilliseconds(c.end));
    vtt += '\n';
    vtt += c.text;
    vtt += '\n';
  }
  return vtt;
}

void WebVttWriter::portWritten(const pc::PortWrite& w) {
  if (pc::isSpeakerPort(w.port)) speakerWrites_.push_back(w);
}

void WebVttWriter::end(const ShowEnd& end) {
  out_.write(webVttFile(soundCaptions(soundings(speakerWrites_, end.end))));
}

}  // namespace recorder
