// The writers that make the outputs as the show runs: told live they write
// what the whole recording gives; the cast renders only where the terminal
// can change and says what rendering every refresh says; the WAV file
// streams its samples and writes its sizes at the end; the tone list reads
// the tones as the port writes come; an output's header written over in
// place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "front/terminal/screen_renderer.h"
#include "pixels/font.h"
#include "platform/pc.h"
#include "platform/pit/tones_played.h"
#include "recorder/asciicast.h"
#include "recorder/output_files.h"
#include "recorder/pictures.h"
#include "recorder/refresh_times.h"
#include "recorder/show_recording.h"
#include "recorder/sound_file.h"
#include "recorder/tone_list.h"
#include "recorder/writer.h"

namespace {

using recorder::Recording;
using recorder::ShowSettings;
using recorder::StringSink;

// Every output of one run, each from its writer told as the show ran, or
// each from the whole recording afterwards: the same bytes.
TEST(Writers, ToldAsTheShowRunsWriteWhatTheWholeRecordingGives) {
  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  ShowSettings typedAhead;
  typedAhead.typeAhead = true;
  typedAhead.startBiosMode = 3;
  ShowSettings waited;
  waited.keyAfterPrompt = 3 * pc::kTimerInputHz;
  waited.startHundredths = 17 * 360000 + 4599;
  const struct {
    const char* name;
    ShowSettings settings;
    speaker::SpeakerOutput sound;
    recorder::PictureAspect aspect;
    pixels::Look look;
  } cases[] = {
      {"the default show", ShowSettings{}, speaker::SpeakerOutput::exact,
       recorder::PictureAspect::kDots, pixels::Look::kSharp},
      {"typed ahead, the speaker's sound", typedAhead, speaker::SpeakerOutput::speaker,
       recorder::PictureAspect::kMonitor, pixels::Look::kSharp},
      {"a longer wait at another time", waited, speaker::SpeakerOutput::exact,
       recorder::PictureAspect::kDots, pixels::Look::kSharp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringSink cast, wav, gif, png, tones, icon;
    recorder::AsciicastWriter castWriter(cast);
    recorder::WavWriter wavWriter(wav);
    recorder::GifWriter gifWriter(gif, font, c.aspect, 1, c.look);
    recorder::LastPictureWriter pngWriter(png, font, c.aspect, 1, c.look);
    recorder::ToneListWriter toneWriter(tones);
    recorder::IconWriter iconWriter(icon, font);
    recorder::ShowWriter* const writers[] = {&castWriter, &gifWriter,  &wavWriter,
                                             &pngWriter,  &toneWriter, &iconWriter};
    const recorder::ShowEnd end = recorder::runShow(c.settings, writers, c.sound);

    const Recording kept = recorder::recordShow(c.settings);
    EXPECT_EQ(end.end, kept.end);
    EXPECT_EQ(end.lastRefresh, kept.lastRefresh);
    EXPECT_EQ(end.exitStatus, kept.exitStatus);
    EXPECT_TRUE(cast.bytes() == recorder::asciicast(kept));
    EXPECT_TRUE(wav.bytes() == recorder::wavFile(recorder::speakerSamples(kept, c.sound)));
    EXPECT_TRUE(gif.bytes() == recorder::gifFile(kept, font, c.aspect, 1, c.look));
    EXPECT_TRUE(png.bytes() ==
                recorder::pngFile(recorder::lastPicture(kept, font), c.aspect, 1, c.look));
    EXPECT_EQ(tones.bytes(), recorder::toneList(pc::tonesPlayed(kept.portWrites)));
    EXPECT_TRUE(icon.bytes() == recorder::pngFile(recorder::iconPicture(kept, font)));
    EXPECT_GT(tones.bytes().size(), std::string(recorder::kToneListHeader).size() + 1);
  }
}

// The cast as rendering every refresh from the first to the last gives it:
// one line for each refresh at which the renderer sends something.
std::string castOfEveryRefresh(const Recording& recording) {
  std::string cast =
      "{\"version\": 2, \"width\": 80, \"height\": 25, "
      "\"env\": {\"TERM\": \"xterm-256color\", \"COLORTERM\": \"truecolor\"}, "
      "\"title\": \"The show\"}\n";
  const auto renderer = std::make_unique<front::terminal::ScreenRenderer>();
  const pc::VideoFrame& end = recording.frames[recording.shown.back().frame];
  std::string tail = "\x1b[0m";
  if (end.cursorVisible) {
    tail += "\x1b[" + std::to_string(end.cursorRow + 1) + ";" +
            std::to_string(end.cursorColumn + 1) + "H\x1b[?25h";
  }
  std::string bytes;
  std::size_t next = 0;
  for (std::int64_t refresh = 0; refresh <= recording.lastRefresh; ++refresh) {
    while (next + 1 < recording.shown.size() && recording.shown[next + 1].first <= refresh) {
      ++next;
    }
    front::terminal::RenderSettings settings{front::terminal::ColourDepth::kTrueColour, 80, 25,
                                             true};
    settings.blinkVisible = pc::blinkPhaseAtRefresh(refresh).textVisible;
    renderer->render(recording.frames[recording.shown[next].frame], settings, bytes);
    if (refresh == recording.lastRefresh) bytes += tail;
    if (bytes.empty()) continue;
    char seconds[32];
    const std::int64_t us = recorder::refreshMicroseconds(refresh);
    std::snprintf(seconds, sizeof seconds, "%lld.%06lld", static_cast<long long>(us / 1'000'000),
                  static_cast<long long>(us % 1'000'000));
    cast += std::string("[") + seconds + ", \"o\", " + recorder::jsonString(bytes) + "]\n";
  }
  return cast;
}

// A long wait, with and without a blinking cell in every frame (so the
// blink's turns send something all through it), and a show whose end is
// long after its last change.
TEST(AsciicastWriter, SendsWhatRenderingEveryRefreshWouldSend) {
  ShowSettings longWait;
  longWait.keyAfterPrompt = 40 * pc::kTimerInputHz;
  const Recording plain = recorder::recordShow(longWait);
  Recording blinking = plain;
  for (pc::VideoFrame& frame : blinking.frames) {
    frame.blinkEnabled = true;
    frame.cells[0].character = 'X';
    frame.cells[0].attribute = 0x8F;  // bright white on black, blinking
  }
  Recording endsLate = blinking;
  endsLate.lastRefresh += 1000;
  for (const Recording* r :
       {&plain, const_cast<const Recording*>(&blinking), const_cast<const Recording*>(&endsLate)}) {
    EXPECT_EQ(recorder::asciicast(*r), castOfEveryRefresh(*r));
  }
  // The blinking cell's turns are lines of their own, 16 refreshes apart.
  EXPECT_GT(recorder::asciicast(blinking).size(),
            recorder::asciicast(plain).size() + 40 * 70 / 16 * 20);
}

// The samples told in pieces, silences among them, make the file that all
// of them at once make; its sizes are written over the header at the end.
TEST(WavWriter, SamplesToldInPiecesAndSilencesMakeTheWholeFile) {
  std::vector<float> samples;
  for (int i = 0; i < 20000; ++i) samples.push_back(i % 97 < 40 ? 0.25F : -0.25F);
  samples.insert(samples.begin() + 5000, 12345, 0.0F);
  samples.insert(samples.end(), 4097, 0.0F);

  StringSink pieces;
  recorder::WavWriter writer(pieces);
  writer.sound(std::span<const float>(samples).subspan(0, 1));
  writer.sound(std::span<const float>(samples).subspan(1, 4999));
  writer.silence(12345);
  writer.sound(std::span<const float>(samples).subspan(5000 + 12345, 20000 - 5000));
  writer.silence(4097);
  writer.end(recorder::ShowEnd{});
  EXPECT_TRUE(pieces.bytes() == recorder::wavFile(samples));
  EXPECT_EQ(pieces.bytes().size(), 44 + 2 * samples.size());
}

// Port writes of the speaker, as a program makes them.
struct Writes {
  std::vector<pc::PortWrite> list;
  Writes& mode(pc::Clocks at, std::uint8_t word = 0xB6) {
    list.push_back({at, pc::port::kPitControl, word});
    return *this;
  }
  Writes& count(pc::Clocks at, std::uint16_t divisor) {
    list.push_back({at, pc::port::kPitChannel2, static_cast<std::uint8_t>(divisor & 0xFF)});
    list.push_back({at + 5, pc::port::kPitChannel2, static_cast<std::uint8_t>(divisor >> 8)});
    return *this;
  }
  Writes& gate(pc::Clocks at, std::uint8_t value) {
    list.push_back({at, pc::port::kSpeakerGate, value});
    return *this;
  }
  Writes& other(pc::Clocks at) {
    list.push_back({at, pc::port::kPicCommand, 0x20});
    return *this;
  }
};

TEST(ToneListWriter, ReadsTheTonesAsTonesPlayedReadsThem) {
  constexpr pc::Clocks P = pc::kPlayerPeriodClocks;
  const struct {
    const char* name;
    Writes writes;
  } cases[] = {
      {"none", Writes{}.other(10).gate(20, 0)},
      {"one, never ended", Writes{}.mode(0).count(10, 2169).gate(20, 3).other(9 * P)},
      {"two, the second ended by the gate",
       Writes{}.mode(0).count(10, 2169).gate(20, 3).count(3 * P, 1000).gate(7 * P + 3, 0)},
      // Switched off within its first period, then off again later: the
      // later end counts, as tonesPlayed has it.
      {"ended twice", Writes{}.mode(0).count(10, 500).gate(20, 3).gate(P / 2, 0).gate(5 * P, 0)},
      {"a count of 0 (65536) and one too high to name",
       Writes{}.mode(0).count(100, 0).gate(120, 3).count(4 * P, 20).mode(6 * P).count(7 * P, 3)},
      {"a mode word between two tones",
       Writes{}.mode(0).count(10, 4000).gate(11, 3).mode(2 * P, 0xB6).count(3 * P, 4001)},
  };
  for (const auto& c : cases) {
    StringSink out;
    recorder::ToneListWriter writer(out);
    for (const pc::PortWrite& w : c.writes.list) writer.portWritten(w);
    writer.end(recorder::ShowEnd{});
    EXPECT_EQ(out.bytes(), recorder::toneList(pc::tonesPlayed(c.writes.list))) << c.name;
  }
}

// Through the output files: bytes written over at the start, the rest as
// written, runs of zeros among them (a long one as a hole), the sink's
// blocks flushed before the commit.
TEST(OutputSink, AHeaderWrittenOverAtTheEndLeavesTheRestAndItsZerosAsWritten) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::path(::testing::TempDir()) / ("output-sink-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string path = (folder / "out.bin").string();
  std::string expected;
  {
    recorder::OutputFiles files;
    recorder::OutputSink sink(files, files.reserve(path));
    sink.write("HEADER--");
    for (int i = 0; i < 20000; ++i) {
      const std::string piece = std::to_string(i) + ",";
      sink.write(piece);
      expected += piece;
    }
    // Zeros in short runs that make a long one, and a short run.
    for (int i = 0; i < 300; ++i) sink.zeros(1000);
    sink.write("between");
    sink.zeros(3);
    expected += std::string(300'000, '\0') + "between" + std::string(3, '\0');
    sink.write("end");
    expected += "end";
    sink.writeAt(0, "header");
    sink.writeAt(6, "!!");
    sink.flush();
    files.commit();
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_TRUE(s.str() == "header!!" + expected);
  fs::remove_all(folder);
}

}  // namespace
