// web_reference: what the native parts make of what the web page reported,
// for the page's checks in a real browser (tests/web/check.sh):
//
//   web_reference tones WRITES          the tone list of the speaker writes,
//                                       as intro-record --tones writes it
//   web_reference samples WRITES COUNT  samples 0 to COUNT - 1 of the
//                                       writes, 32-bit floats, little-endian
//   web_reference picture LOG REFRESH   a PNG of the picture refresh REFRESH
//                                       shows in the recorder's replay of
//                                       the input log LOG
//   web_reference monitor LOG REFRESH WIDTH HEIGHT LOOK
//                                       that picture as the page's canvas of
//                                       WIDTH x HEIGHT pixels draws it in
//                                       LOOK (sharp or crt): RGB triples,
//                                       row by row
//
// WRITES has a line "clock,port,value" for each write (decimal). Everything
// goes to standard output; a bad argument or file gives one line on
// standard error and status 2.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "front/replay/input_log.h"
#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"
#include "platform/machine/machine.h"
#include "platform/sim/tones_played.h"
#include "recorder/pictures.h"
#include "recorder/show_recording.h"
#include "recorder/tone_list.h"
#include "speaker/speaker_sound.h"

namespace {

std::vector<pc::PortWrite> readWrites(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::vector<pc::PortWrite> writes;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    long long at = 0;
    unsigned port = 0, value = 0;
    char comma1 = 0, comma2 = 0;
    if (!(fields >> at >> comma1 >> port >> comma2 >> value) || comma1 != ',' || comma2 != ',' ||
        port > 0xFFFF || value > 0xFF) {
      throw std::runtime_error(path + ": not a write: " + line);
    }
    writes.push_back({at, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)});
  }
  return writes;
}

void put(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// The frame refresh `refresh` shows: the machine publishes a frame after
// the events of its moment, so one published on a refresh's clock is shown
// from the next refresh on; the frames of machine time 0 come before
// refresh 0.
const pc::VideoFrame& frameAtRefresh(const recorder::Recording& recording, std::int64_t refresh) {
  const pc::VideoFrame* shown = &recording.frames.front();
  for (const pc::VideoFrame& frame : recording.frames) {
    const std::int64_t first = frame.at == 0 ? 0 : pc::refreshAtOrAfter(frame.at + 1);
    if (first > refresh) break;
    shown = &frame;
  }
  return *shown;
}

int run(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "tones") {
    put(recorder::toneList(pc::sim::tonesPlayed(readWrites(args[1]))));
    return 0;
  }
  if (args.size() == 3 && args[0] == "samples") {
    speaker::SpeakerSound speaker(0);
    for (const pc::PortWrite& w : readWrites(args[1])) speaker.write(w);
    std::vector<float> samples(std::stoul(args[2]));
    speaker.render(samples.data(), samples.size());
    std::fwrite(samples.data(), sizeof(float), samples.size(), stdout);
    return 0;
  }
  if ((args.size() == 3 && args[0] == "picture") || (args.size() == 6 && args[0] == "monitor")) {
    recorder::ShowSettings settings;
    settings.replay = front::replay::readInputLog(args[1]);
    const recorder::Recording recording = recorder::recordShow(settings);
    const std::int64_t refresh = std::stoll(args[2]);
    pixels::IndexedImage image;
    pixels::paintFrame(frameAtRefresh(recording, refresh),
                       pixels::loadFont(pixels::defaultFontPath()),
                       pixels::blinkPhaseAtRefresh(refresh), image);
    if (args[0] == "picture") {
      put(recorder::pngFile(image));
      return 0;
    }
    const auto look = pixels::lookNamed(args[5]);
    if (!look) throw std::runtime_error(args[5] + ": not a look sharp or crt");
    const pixels::RgbImage drawn =
        pixels::drawMonitorPicture(image, *look, std::stoi(args[3]), std::stoi(args[4]));
    std::fwrite(drawn.rgb.data(), 1, drawn.rgb.size(), stdout);
    return 0;
  }
  std::fputs(
      "usage: web_reference tones WRITES | samples WRITES COUNT | picture LOG REFRESH | monitor "
      "LOG REFRESH WIDTH HEIGHT LOOK\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_reference: %s\n", e.what());
    return 2;
  }
}
