// A whole run of the show, recorded: the asciicast replayed in a terminal
// emulator, the WAV file against the tone list, the pictures against the
// font, and the same files again from a second run.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <unistd.h>
#include <vterm.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "front/keys/cp437.h"
#include "front/terminal/screen_renderer.h"
#include "pixels/font.h"
#include "platform/pit/tones_played.h"
#include "recorder/asciicast.h"
#include "recorder/pictures.h"
#include "recorder/refresh_times.h"
#include "recorder/show_recording.h"
#include "recorder/sound_file.h"
#include "recorder/tests/json_lines.h"
#include "recorder/tests/recorded_show.h"
#include "recorder/tests/shown_frames.h"
#include "recorder/tone_list.h"
#include "speaker/speaker_sound.h"

namespace {

using recorder::Recording;
using recorder::testing::Json;
using recorder::testing::parseJson;

constexpr const char* kFarewell = "This intro is so bad that your PC will explode...!";

class RecordedShow : public recorder::testing::RecordedShowSuite {
 protected:
  // The frame the monitor shows at a refresh.
  static const pc::VideoFrame& frameAt(std::int64_t refresh) {
    const auto shown = recorder::testing::shownFrames(recording().frames);
    std::size_t index = shown.front().frame;
    for (const auto& s : shown) {
      if (s.first <= refresh) index = s.frame;
    }
    return recording().frames[index];
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST_F(RecordedShow, RunsFromPowerOnToTheFarewell) {
  EXPECT_EQ(recording().exitStatus, 0);
  const pc::VideoFrame& last = recording().frames.back();
  std::string row16;
  for (int c = 0; c < 50; ++c) row16 += static_cast<char>(last.cell(15, c).character);
  EXPECT_EQ(row16, kFarewell);
  // 19 frames of 0.1 s, the prompt, a key 1 s later, about 2 s of tones.
  const double seconds = static_cast<double>(recording().end) / pc::kTimerInputHz;
  EXPECT_GT(seconds, 3.9);
  EXPECT_LT(seconds, 6.5);
}

// --- The asciicast --------------------------------------------------------------

struct CastEvent {
  double seconds = 0;
  std::string bytes;
};

// Checks the cast line by line and returns its events.
std::vector<CastEvent> readCast(const std::string& cast) {
  const std::vector<std::string> all = lines(cast);
  EXPECT_GE(all.size(), 2u);
  if (all.empty()) return {};
  const auto header = parseJson(all[0]);
  EXPECT_TRUE(header && header->isObject()) << all[0];
  if (header && header->isObject()) {
    const Json::Object& h = header->object();
    EXPECT_EQ(h.at("version").number(), 2);
    EXPECT_EQ(h.at("width").number(), 80);
    EXPECT_EQ(h.at("height").number(), 25);
  }
  std::vector<CastEvent> events;
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto event = parseJson(all[i]);
    const bool wellFormed = event && event->isArray() && event->array().size() == 3 &&
                            event->array()[0].isNumber() && event->array()[1].isString() &&
                            event->array()[1].string() == "o" && event->array()[2].isString();
    EXPECT_TRUE(wellFormed) << "line " << i + 1 << ": " << all[i].substr(0, 80);
    if (!wellFormed) continue;
    const double t = event->array()[0].number();
    if (!events.empty()) {
      EXPECT_GT(t, events.back().seconds) << "line " << i + 1;
    }
    events.push_back(CastEvent{t, event->array()[2].string()});
  }
  return events;
}

// A player sets up its terminal from the header's env, so the terminal it
// names must take the colours the events use: read as the show reads its
// own environment, it gets the events' very bytes.
TEST_F(RecordedShow, TheCastsHeaderNamesATerminalThatTakesTheColoursOfItsEvents) {
  const std::string cast = recorder::asciicast(recording());
  const std::vector<std::string> all = lines(cast);
  ASSERT_GE(all.size(), 2u);
  const auto header = parseJson(all[0]);
  ASSERT_TRUE(header && header->isObject()) << all[0];
  ASSERT_TRUE(header->object().contains("env"));
  const Json& env = header->object().at("env");
  ASSERT_TRUE(env.isObject());
  std::map<std::string, std::string> variables;
  for (const auto& [name, value] : env.object()) {
    ASSERT_TRUE(value.isString()) << name;
    variables[name] = value.string();
  }
  ASSERT_TRUE(variables.contains("TERM"));
  const char* colorterm =
      variables.contains("COLORTERM") ? variables.at("COLORTERM").c_str() : nullptr;
  const front::terminal::ColourDepth depth =
      front::terminal::colourDepthFor(variables.at("TERM").c_str(), colorterm);
  EXPECT_EQ(depth, front::terminal::ColourDepth::kTrueColour);

  const std::vector<CastEvent> events = readCast(cast);
  ASSERT_FALSE(events.empty());
  front::terminal::ScreenRenderer renderer;
  std::string bytes;
  renderer.render(frameAt(0), front::terminal::RenderSettings{depth, 80, 25, true}, bytes);
  EXPECT_EQ(events.front().bytes, bytes);
  // And no event falls back on the palettes of smaller terminals.
  for (const CastEvent& e : events) {
    EXPECT_EQ(e.bytes.find("38;5;"), std::string::npos) << e.seconds;
    EXPECT_EQ(e.bytes.find("48;5;"), std::string::npos) << e.seconds;
  }
}

TEST_F(RecordedShow, TheCastIsJsonLinesWithAHeaderAndIncreasingTimes) {
  const std::vector<CastEvent> events = readCast(recorder::asciicast(recording()));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().seconds, 0.0);
  // At least the 19 animation frames, the prompt, the credits, the farewell.
  EXPECT_GE(events.size(), 22u);
  // Every time is a refresh of the 70 Hz screen, and the last is the end.
  for (const CastEvent& e : events) {
    EXPECT_NEAR(e.seconds * 70, std::round(e.seconds * 70), 1e-3) << e.seconds;
  }
  EXPECT_NEAR(events.back().seconds,
              static_cast<double>(pc::refreshAtOrAfter(recording().end)) / 70, 1e-6);
}

// A terminal emulator the cast is played into.
class Terminal {
 public:
  Terminal() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // The first cell that differs from the frame, or "" when all match.
  std::string differenceFrom(const pc::VideoFrame& frame) const {
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        const pc::Cell& want = frame.cell(row, column);
        const char32_t glyph = front::keys::cp437ToUnicode(want.character);
        const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        const pc::Rgb fg = pc::rgbForPaletteValue(frame.palette[want.attribute & 15]);
        const pc::Rgb bg = pc::rgbForPaletteValue(frame.palette[want.attribute >> 4 & 7]);
        VTermColor cellFg = cell.fg, cellBg = cell.bg;
        vterm_screen_convert_color_to_rgb(screen_, &cellFg);
        vterm_screen_convert_color_to_rgb(screen_, &cellBg);
        const bool sameBg =
            cellBg.rgb.red == bg.r && cellBg.rgb.green == bg.g && cellBg.rgb.blue == bg.b;
        const bool sameFg = glyph == U' ' || (cellFg.rgb.red == fg.r && cellFg.rgb.green == fg.g &&
                                              cellFg.rgb.blue == fg.b);
        if (shown != glyph || !sameBg || !sameFg) {
          return "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) +
                 ": U+" + std::to_string(static_cast<unsigned>(shown)) + " instead of U+" +
                 std::to_string(static_cast<unsigned>(glyph)) + (sameBg ? "" : ", background") +
                 (sameFg ? "" : ", foreground");
        }
      }
    }
    return "";
  }

  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

TEST_F(RecordedShow, TheCastReplayedInATerminalShowsEachFrameAndEndsOnTheLastScreen) {
  const std::vector<CastEvent> events = readCast(recorder::asciicast(recording()));
  ASSERT_FALSE(events.empty());
  Terminal terminal;
  for (const CastEvent& e : events) {
    terminal.write(e.bytes);
    const auto refresh = static_cast<std::int64_t>(std::llround(e.seconds * 70));
    EXPECT_EQ(terminal.differenceFrom(frameAt(refresh)), "") << "at " << e.seconds << " s";
  }
  EXPECT_EQ(terminal.differenceFrom(recording().frames.back()), "");
  // The PC's cursor is back below the farewell line, and so is the
  // terminal's.
  ASSERT_TRUE(recording().frames.back().cursorVisible);
  EXPECT_EQ(terminal.cursor().row, 16);
  EXPECT_EQ(terminal.cursor().col, 0);
}

// --- The WAV file -----------------------------------------------------------------

struct Wav {
  SF_INFO info{};
  std::vector<float> samples;
};

Wav readWav(const std::string& bytes) {
  // A file of the test's own: ctest runs the tests side by side.
  const std::string path = testing::TempDir() + "recorded-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                           std::to_string(getpid()) + ".wav";
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Wav wav;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr) return wav;
  wav.samples.resize(static_cast<std::size_t>(wav.info.frames * wav.info.channels));
  sf_read_float(file, wav.samples.data(), static_cast<sf_count_t>(wav.samples.size()));
  sf_close(file);
  std::filesystem::remove(path);
  return wav;
}

struct ListedTone {
  pc::Clocks start = 0;
  int frequency = 0, divisor = 0;
  pc::Clocks periods = 0;
};

std::vector<ListedTone> readToneList(const std::string& csv) {
  const std::vector<std::string> all = lines(csv);
  EXPECT_FALSE(all.empty());
  if (all.empty()) return {};
  EXPECT_EQ(all[0], recorder::kToneListHeader);
  std::vector<ListedTone> tones;
  for (std::size_t i = 1; i < all.size(); ++i) {
    ListedTone t;
    long long start = 0, periods = 0;
    EXPECT_EQ(
        std::sscanf(all[i].c_str(), "%lld,%d,%d,%lld", &start, &t.frequency, &t.divisor, &periods),
        4)
        << all[i];
    t.start = start;
    t.periods = periods;
    tones.push_back(t);
  }
  return tones;
}

double samplePosition(pc::Clocks t) {
  return static_cast<double>(t) * speaker::SpeakerSound::kSampleRate / pc::kTimerInputHz;
}

TEST_F(RecordedShow, TheWavIs48kHzMonoAsLongAsTheShowAndPlaysTheListedTones) {
  const Wav wav = readWav(recorder::wavFile(recorder::speakerSamples(recording())));
  EXPECT_EQ(wav.info.samplerate, 48000);
  ASSERT_EQ(wav.info.channels, 1);
  // As long as the show, and on until the step of the speaker's last write
  // (switching it off) has rung out: the sound ends in silence, not in the
  // middle of that step.
  const double lastStepEnd = std::floor(samplePosition(recording().portWrites.back().at)) +
                             speaker::SpeakerSound::kTaps / 2;
  EXPECT_NEAR(static_cast<double>(wav.info.frames),
              std::max(samplePosition(recording().end), lastStepEnd), 1.0);
  ASSERT_FALSE(wav.samples.empty());
  EXPECT_LT(std::abs(wav.samples.back()), 1e-3f);

  const std::vector<ListedTone> tones =
      readToneList(recorder::toneList(pc::tonesPlayed(recording().portWrites)));
  ASSERT_GT(tones.size(), 30u);
  // Nothing sounds before the first tone.
  // (A band-limited step starts half its taps before its edge.)
  const auto firstSample = static_cast<std::size_t>(samplePosition(tones.front().start)) -
                           speaker::SpeakerSound::kTaps / 2;
  for (std::size_t i = 0; i < firstSample; ++i) ASSERT_EQ(wav.samples[i], 0.0f) << i;
  float loudest = 0;
  for (const float s : wav.samples) loudest = std::max(loudest, std::abs(s));
  EXPECT_LE(loudest, 1.0f);
  EXPECT_GT(loudest, 0.2f);

  // Each tone's pitch, from the sign changes inside it (away from its ends):
  // a square wave of f Hz changes sign 2 f times a second.
  int checked = 0;
  for (const ListedTone& t : tones) {
    EXPECT_EQ(t.divisor, static_cast<int>(pc::kTimerInputHz / t.frequency));
    const double from = samplePosition(t.start) + 48;
    const double to = samplePosition(t.start + t.periods * pc::kPlayerPeriodClocks) - 48;
    const double seconds = (to - from) / 48000;
    const double expected = 2.0 * pc::kTimerInputHz / t.divisor * seconds;
    if (expected < 8) continue;  // too short to count on
    int changes = 0;
    for (auto i = static_cast<std::size_t>(from); i + 1 < static_cast<std::size_t>(to); ++i) {
      if ((wav.samples[i] < 0) != (wav.samples[i + 1] < 0)) ++changes;
    }
    EXPECT_NEAR(changes, expected, 1.0 + expected * 0.005) << "tone at " << t.start;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

// The file is 16-bit PCM, and what a reader gets from it is the renderer's
// samples to within half a step of 1/32768.
TEST_F(RecordedShow, TheWavHoldsTheRenderersSamplesAs16BitPcm) {
  const std::vector<float> rendered = recorder::speakerSamples(recording());
  const Wav wav = readWav(recorder::wavFile(rendered));
  EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(wav.samples.size(), rendered.size());
  constexpr double kStep = 1.0 / 32768;
  double worst = 0;
  int sounding = 0;
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    // libsndfile reads a 16-bit value s back as s / 32768.
    ASSERT_EQ(static_cast<double>(wav.samples[i]), recorder::pcm16(rendered[i]) * kStep) << i;
    worst = std::max(worst, std::abs(static_cast<double>(wav.samples[i]) - rendered[i]));
    sounding += wav.samples[i] != 0.0f ? 1 : 0;
  }
  EXPECT_LE(worst, kStep / 2);
  EXPECT_GT(sounding, 48'000);  // about two seconds of tones
}

// --- The pictures ---------------------------------------------------------------

struct Rgb8 {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

Rgb8 readPng(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Rgb8 out;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    ADD_FAILURE() << image.message;
    return out;
  }
  image.format = PNG_FORMAT_RGB;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << image.message;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

TEST_F(RecordedShow, ThePngShowsTheFarewellLineInTheFontsGlyphsBrightWhiteOnBlack) {
  const Rgb8 png = readPng(recorder::pngFile(recorder::lastPicture(recording(), font())));
  ASSERT_EQ(png.width, 720);
  ASSERT_EQ(png.height, 400);
  // Row 16 holds the farewell line from column 1: each cell is the glyph's
  // 8 dots and a ninth blank one.
  for (int c = 0; c < 50; ++c) {
    const auto code = static_cast<std::uint8_t>(kFarewell[c]);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 9; ++x) {
        const bool lit = x < 8 && font().dot(code, y, x);
        const std::size_t at =
            (static_cast<std::size_t>(15 * 16 + y) * 720 + static_cast<std::size_t>(c * 9 + x)) * 3;
        const std::uint8_t want = lit ? 255 : 0;
        ASSERT_EQ(png.pixels[at], want) << "column " << c + 1 << " line " << y << " dot " << x;
        ASSERT_EQ(png.pixels[at + 1], want);
        ASSERT_EQ(png.pixels[at + 2], want);
      }
    }
  }
  // The glyph is not blank: 'T' has its bar on some line.
  int lit = 0;
  for (int y = 0; y < 16; ++y) lit += font().line('T', y) != 0 ? 1 : 0;
  EXPECT_GT(lit, 5);
}

// The GIF's frames, each as the whole screen after it is drawn, with the
// hundredth at which it starts.
struct GifFrames {
  int width = 0, height = 0;
  std::vector<std::int64_t> starts;
  std::vector<std::vector<std::uint8_t>> canvases;
  std::int64_t total = 0;
};

GifFrames readGif(const std::string& bytes) {
  struct Source {
    const std::string* bytes;
    std::size_t at = 0;
  } source{&bytes};
  const auto readFn = [](GifFileType* gif, GifByteType* out, int n) -> int {
    auto& s = *static_cast<Source*>(gif->UserData);
    const std::size_t count = std::min(static_cast<std::size_t>(n), s.bytes->size() - s.at);
    std::memcpy(out, s.bytes->data() + s.at, count);
    s.at += count;
    return static_cast<int>(count);
  };
  GifFrames out;
  int error = 0;
  GifFileType* gif = DGifOpen(&source, readFn, &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << GifErrorString(gif != nullptr ? gif->Error : error);
    if (gif != nullptr) DGifCloseFile(gif, &error);
    return out;
  }
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(out.width * out.height), 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        canvas[static_cast<std::size_t>((d.Top + y) * out.width + d.Left + x)] =
            image.RasterBits[y * d.Width + x];
      }
    }
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    out.starts.push_back(out.total);
    out.canvases.push_back(canvas);
    out.total += control.DelayTime;
  }
  DGifCloseFile(gif, &error);
  return out;
}

TEST_F(RecordedShow, TheGifShowsAtEveryMomentWhatTheMonitorShows) {
  const GifFrames gif = readGif(recorder::gifFile(recording(), font()));
  ASSERT_EQ(gif.width, 720);
  ASSERT_EQ(gif.height, 400);
  ASSERT_GE(gif.canvases.size(), 22u);
  const std::int64_t lastRefresh = pc::refreshAtOrAfter(recording().end);
  EXPECT_EQ(gif.total, recorder::refreshCentiseconds(lastRefresh + recorder::kFinalHoldRefreshes));

  // The canvas the GIF shows at a given hundredth.
  const auto shownAt = [&gif](std::int64_t hundredth) -> const std::vector<std::uint8_t>& {
    std::size_t j = 0;
    while (j + 1 < gif.starts.size() && gif.starts[j + 1] <= hundredth) ++j;
    return gif.canvases[j];
  };
  // At each frame's first refresh, and through the final hold in the middle
  // of each half of the cursor's blink, the picture is the monitor's. (A
  // picture the monitor shows for a single refresh, such as the cursor's
  // first flash at the very end, is merged into the next.)
  std::vector<std::int64_t> moments;
  for (const auto& s : recorder::testing::shownFrames(recording().frames)) {
    if (!recording().frames[s.frame].cursorVisible) moments.push_back(s.first);
  }
  for (std::int64_t r = lastRefresh; r < lastRefresh + recorder::kFinalHoldRefreshes; ++r) {
    if (r % pixels::kCursorBlinkHalfPeriod == pixels::kCursorBlinkHalfPeriod / 2) {
      moments.push_back(r);
    }
  }
  ASSERT_GT(moments.size(), 40u);
  pixels::IndexedImage painted;
  for (const std::int64_t refresh : moments) {
    pixels::paintFrame(frameAt(refresh), font(), pixels::blinkPhaseAtRefresh(refresh), painted);
    EXPECT_TRUE(shownAt(recorder::refreshCentiseconds(refresh)) == painted.pixels)
        << "refresh " << refresh;
  }
  // The animation: 19 frames of a tenth of a second each, the 19th then
  // joined by the prompt.
  int tenths = 0;
  for (std::size_t j = 0; j + 1 < gif.starts.size(); ++j) {
    tenths += gif.starts[j + 1] - gif.starts[j] == 10 ? 1 : 0;
  }
  EXPECT_GE(tenths, 18);
}

TEST_F(RecordedShow, TheSameSettingsGiveTheSameFiles) {
  const Recording again = recorder::recordShow(recorder::ShowSettings{});
  EXPECT_EQ(recorder::asciicast(again), recorder::asciicast(recording()));
  EXPECT_EQ(recorder::wavFile(recorder::speakerSamples(again)),
            recorder::wavFile(recorder::speakerSamples(recording())));
  EXPECT_EQ(recorder::gifFile(again, font()), recorder::gifFile(recording(), font()));
  EXPECT_EQ(recorder::pngFile(recorder::lastPicture(again, font())),
            recorder::pngFile(recorder::lastPicture(recording(), font())));
}

}  // namespace
