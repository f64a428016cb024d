// The video files, read back by ffprobe and decoded by ffmpeg: each
// container's streams and length; the lossless file's every picture and
// sample against the recorder's own; the lossy files' pictures by PSNR and
// their tones at their pitch; the sound aligned with the pictures; the same
// settings giving the same bytes; the captions in the file.
#include "recorder/video_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pixels/monitor_picture.h"
#include "platform/pit/tones_played.h"
#include "recorder/refresh_times.h"
#include "recorder/sound_file.h"
#include "recorder/tests/recorded_show.h"

namespace {

namespace fs = std::filesystem;
using recorder::Recording;
using recorder::VideoContainer;
using recorder::VideoSettings;

// A command's standard output (its errors go to the test's log).
// A file's bytes, whole.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

// The lines of ffprobe's flat "key=value" output for one entry list.
std::map<std::string, std::string> probe(const std::string& path, const std::string& entries) {
  std::map<std::string, std::string> values;
  std::istringstream lines(
      run("ffprobe -v error -of flat=s=_ -show_entries " + entries + " '" + path + "'"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(0, equals)] = value;
  }
  return values;
}

// The presentation times of the stream's frames, in seconds.
std::vector<double> frameTimes(const std::string& path, const char* stream) {
  std::vector<double> times;
  std::istringstream lines(run(std::string("ffprobe -v error -select_streams ") + stream +
                               " -show_entries frame=best_effort_timestamp_time -of csv=p=0 '" +
                               path + "'"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::stod(line));
  }
  return times;
}

// The pictures as ffmpeg decodes them, every frame as it is in the file,
// each handed to `take` as it comes; returns how many there were.
std::size_t decodePictures(const std::string& path, std::size_t bytes,
                           const std::function<void(std::size_t, const std::uint8_t*)>& take) {
  const std::string command = "ffmpeg -v error -i '" + path +
                              "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::vector<std::uint8_t> picture(bytes);
  std::size_t count = 0;
  while (std::fread(picture.data(), 1, bytes, pipe) == bytes) take(count++, picture.data());
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return count;
}

template <typename Sample>
std::vector<Sample> decodedSound(const std::string& path, const char* format) {
  const std::string bytes = run("ffmpeg -v error -i '" + path + "' -map 0:a -f " +
                                std::string(format) + " -ac 1 -ar 48000 -");
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
  return samples;
}

// A picture the video shows, and from which refresh.
struct Shown {
  std::int64_t refresh;
  pixels::IndexedImage image;
};

double psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
  double sum = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(bytes);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The power of `hz` in samples [from, to): Goertzel's filter, normalised.
double power(const std::vector<float>& s, std::size_t from, std::size_t to, double hz) {
  const double w = 2 * M_PI * hz / 48000.0, k = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < to && i < s.size(); ++i) {
    const double s0 = s[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double n = static_cast<double>(to - from);
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

// The first sample louder than a tenth of full scale.
std::size_t firstSound(const std::vector<float>& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) > 0.1f) return i;
  }
  return s.size();
}

class VideoFileTest : public recorder::testing::RecordedShowSuite {
 protected:
  static void SetUpTestSuite() {
    RecordedShowSuite::SetUpTestSuite();
    samples_ = new std::vector<float>(recorder::speakerSamples(recording()));
    captions_ = new std::vector<recorder::Caption>(
        recorder::soundCaptions(recorder::soundings(recording().portWrites, recording().end)));
    shown_ = new std::vector<Shown>;
    recorder::forEachVideoPicture(recording(), font(),
                                  [](std::int64_t refresh, const pixels::IndexedImage& image) {
                                    shown_->push_back(Shown{refresh, image});
                                  });
    folder_ =
        new fs::path(fs::temp_directory_path() / ("video_file_test." + std::to_string(::getpid())));
    fs::create_directories(*folder_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
    delete shown_;
    delete captions_;
    delete samples_;
    RecordedShowSuite::TearDownTestSuite();
  }

  // The lossy files at the size they are made at by default, where their
  // quality is judged; the lossless one as small as it comes.
  static int scaleOf(VideoContainer container) {
    return container == VideoContainer::kMkv ? 1 : recorder::kDefaultVideoScale;
  }
  static std::size_t pictureBytes(VideoContainer container) {
    return std::size_t{720} * 540 * 3 *
           static_cast<std::size_t>(scaleOf(container) * scaleOf(container));
  }

  static std::string videoBytes(VideoContainer container) {
    VideoSettings settings;
    settings.container = container;
    settings.scale = scaleOf(container);
    return recorder::videoFile(recording(), font(), *samples_, settings);
  }

  // The video written to the test's folder, once for each container.
  static const std::string& video(VideoContainer container) {
    static std::map<VideoContainer, std::string> made;
    auto found = made.find(container);
    if (found != made.end()) return found->second;
    static const char* const kNames[] = {"show.mp4", "show.webm", "show.mkv"};
    const std::string path = (*folder_ / kNames[static_cast<int>(container)]).string();
    std::ofstream(path, std::ios::binary) << videoBytes(container);
    return made.emplace(container, path).first->second;
  }

  static double seconds(std::int64_t refresh) {
    return static_cast<double>(refresh) / static_cast<double>(recorder::kRefreshHz);
  }

  static pixels::RgbImage expected(const Shown& s, VideoContainer container) {
    const int scale = scaleOf(container);
    return pixels::drawMonitorPicture(s.image, pixels::Look::kSharp, 720 * scale, 540 * scale);
  }

  static const std::vector<float>& samples() { return *samples_; }
  static const std::vector<Shown>& shown() { return *shown_; }
  static const std::vector<recorder::Caption>& captions() { return *captions_; }

 private:
  static inline std::vector<float>* samples_ = nullptr;
  static inline std::vector<recorder::Caption>* captions_ = nullptr;
  static inline std::vector<Shown>* shown_ = nullptr;
  static inline fs::path* folder_ = nullptr;
};

TEST_F(VideoFileTest, EachContainerHasItsStreamsAndTheShowsLength) {
  const struct {
    VideoContainer container;
    const char* video;
    const char* pixelFormat;
    const char* audio;
    const char* subtitle;  // nullptr: none
  } cases[] = {
      {VideoContainer::kMp4, "h264", "yuv420p", "aac", "mov_text"},
      {VideoContainer::kWebm, "vp9", "yuv420p", "opus", nullptr},
      {VideoContainer::kMkv, "h264", "gbrp", "flac", "subrip"},
  };
  const double length = seconds(recorder::videoEndRefresh(recording()));
  for (const auto& c : cases) {
    const std::string& path = video(c.container);
    SCOPED_TRACE(path);
    auto streams = probe(path, "stream=codec_type,codec_name,pix_fmt,width,height,sample_rate");
    EXPECT_EQ(streams["streams_stream_0_codec_type"], "video");
    EXPECT_EQ(streams["streams_stream_0_codec_name"], c.video);
    EXPECT_EQ(streams["streams_stream_0_pix_fmt"], c.pixelFormat);
    EXPECT_EQ(streams["streams_stream_0_width"], std::to_string(720 * scaleOf(c.container)));
    EXPECT_EQ(streams["streams_stream_0_height"], std::to_string(540 * scaleOf(c.container)));
    EXPECT_EQ(streams["streams_stream_1_codec_type"], "audio");
    EXPECT_EQ(streams["streams_stream_1_codec_name"], c.audio);
    EXPECT_EQ(streams["streams_stream_1_sample_rate"], "48000");
    if (c.subtitle != nullptr) {
      EXPECT_EQ(streams["streams_stream_2_codec_type"], "subtitle");
      EXPECT_EQ(streams["streams_stream_2_codec_name"], c.subtitle);
    } else {
      EXPECT_EQ(streams.count("streams_stream_2_codec_type"), 0u);
    }
    const double duration = std::stod(probe(path, "format=duration")["format_duration"]);
    EXPECT_NEAR(duration, length, 1.0 / 70) << "the show lasts " << length << " s";
  }
}

// Every picture at the refresh that first shows it, and no frame for a
// refresh that shows nothing new.
TEST_F(VideoFileTest, EachPictureIsAFrameAtItsRefreshsTime) {
  ASSERT_GT(shown().size(), 10u);
  for (const VideoContainer container :
       {VideoContainer::kMp4, VideoContainer::kWebm, VideoContainer::kMkv}) {
    const std::string& path = video(container);
    SCOPED_TRACE(path);
    const std::vector<double> times = frameTimes(path, "v");
    ASSERT_EQ(times.size(), shown().size());
    // The MP4's time base is a refresh; the others' a millisecond.
    const double within = container == VideoContainer::kMp4 ? 1e-6 : 0.5e-3 + 1e-6;
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_NEAR(times[i], seconds(shown()[i].refresh), within) << "frame " << i;
    }
  }
}

TEST_F(VideoFileTest, TheLosslessFileHoldsEveryPictureAndSampleExactly) {
  const std::string& path = video(VideoContainer::kMkv);
  const std::size_t bytes = pictureBytes(VideoContainer::kMkv);
  const std::size_t decoded =
      decodePictures(path, bytes, [&](std::size_t i, const std::uint8_t* picture) {
        ASSERT_LT(i, shown().size());
        const pixels::RgbImage want = expected(shown()[i], VideoContainer::kMkv);
        EXPECT_EQ(std::memcmp(picture, want.rgb.data(), bytes), 0)
            << "the picture of refresh " << shown()[i].refresh;
      });
  EXPECT_EQ(decoded, shown().size());
  const std::vector<std::int16_t> sound = decodedSound<std::int16_t>(path, "s16le");
  ASSERT_EQ(sound.size(), samples().size());
  for (std::size_t i = 0; i < sound.size(); ++i) {
    ASSERT_EQ(sound[i], recorder::pcm16(samples()[i])) << "sample " << i;
  }
}

TEST_F(VideoFileTest, TheLossyFilesLookAndSoundAsTheShow) {
  const std::vector<pc::PlayedTone> tones = pc::tonesPlayed(recording().portWrites);
  ASSERT_GT(tones.size(), 10u);
  for (const VideoContainer container : {VideoContainer::kMp4, VideoContainer::kWebm}) {
    const std::size_t bytes = pictureBytes(container);
    const std::string& path = video(container);
    SCOPED_TRACE(path);
    double worst = 99;
    const std::size_t decoded =
        decodePictures(path, bytes, [&](std::size_t i, const std::uint8_t* picture) {
          ASSERT_LT(i, shown().size());
          const pixels::RgbImage want = expected(shown()[i], container);
          const double p = psnr(picture, want.rgb.data(), bytes);
          worst = std::min(worst, p);
          EXPECT_GE(p, 38.0) << "the picture of refresh " << shown()[i].refresh;
        });
    EXPECT_EQ(decoded, shown().size());
    std::printf("%s: the worst picture's PSNR %.1f dB\n", path.c_str(), worst);

    const std::vector<float> sound = decodedSound<float>(path, "f32le");
    ASSERT_GE(sound.size(), samples().size());
    // The tone's first sample where the recorder has it: within a
    // millisecond of the pictures' clock.
    const std::size_t first = firstSound(samples());
    ASSERT_LT(first, samples().size());
    EXPECT_NEAR(static_cast<double>(firstSound(sound)), static_cast<double>(first), 48.0);
    // Each tone at its pitch: over the tone, as strong as in the recorder's
    // own sound.
    for (const pc::PlayedTone& t : tones) {
      const std::int64_t from = t.start * 48000 / pc::kTimerInputHz;
      const std::int64_t length = t.periods * pc::kPlayerPeriodClocks * 48000 / pc::kTimerInputHz;
      if (t.frequency == 0 || length < 200) continue;
      const auto a = static_cast<std::size_t>(from + 48);
      const auto b = static_cast<std::size_t>(from + length - 48);
      const double want = power(samples(), a, b, t.frequency);
      const double got = power(sound, a, b, t.frequency);
      EXPECT_GT(want, 0.01) << "the tone of " << t.frequency << " Hz at clock " << t.start;
      EXPECT_NEAR(got / want, 1.0, 0.25)
          << "the tone of " << t.frequency << " Hz at clock " << t.start;
    }
  }
}

TEST_F(VideoFileTest, TheSameSettingsGiveTheSameBytes) {
  for (const VideoContainer container : {VideoContainer::kMkv, VideoContainer::kMp4}) {
    const std::string before = fileBytes(video(container));
    EXPECT_TRUE(videoBytes(container) == before) << video(container);
  }
}

// Told as the show runs, the sound in pieces up to each frame's moment and
// the port writes as they come, the writer makes the same file.
TEST_F(VideoFileTest, TheWriterToldAsTheShowRunsMakesTheSameFile) {
  recorder::StringSink sink;
  VideoSettings settings;
  settings.container = VideoContainer::kMkv;
  settings.scale = scaleOf(settings.container);
  recorder::VideoWriter writer(sink, font(), settings);
  const Recording& r = recording();
  std::size_t soundSent = 0, writesSent = 0;
  const auto upTo = [&](pc::Clocks at) {
    for (; writesSent < r.portWrites.size() && r.portWrites[writesSent].at <= at; ++writesSent) {
      writer.portWritten(r.portWrites[writesSent]);
    }
    const auto to =
        std::min(samples().size(), static_cast<std::size_t>(at * 48000 / pc::kTimerInputHz));
    if (to > soundSent) writer.sound(std::span(samples()).subspan(soundSent, to - soundSent));
    soundSent = std::max(soundSent, to);
  };
  for (const recorder::ShownFrame& shown : r.shown) {
    upTo(pc::refreshClock(shown.first));
    writer.frameShown(shown.first, pc::refreshClock(shown.first), r.frames[shown.frame]);
  }
  upTo(r.end);
  writer.sound(std::span(samples()).subspan(soundSent));
  recorder::ShowEnd end;
  end.end = r.end;
  end.lastRefresh = r.lastRefresh;
  end.lastFrame = &r.frames.back();
  writer.end(end);
  const std::string whole = fileBytes(video(VideoContainer::kMkv));
  EXPECT_TRUE(sink.bytes() == whole);
}

TEST_F(VideoFileTest, TheCaptionsAreInTheFile) {
  ASSERT_EQ(captions().size(), 1u);
  for (const VideoContainer container : {VideoContainer::kMp4, VideoContainer::kMkv}) {
    const std::string& path = video(container);
    const std::string srt = run("ffmpeg -v error -i '" + path + "' -map 0:s -f srt -");
    EXPECT_NE(srt.find(recorder::kBurstCaption), std::string::npos) << path << ":\n" << srt;
    const std::string start =
        recorder::webVttTime(recorder::captionMilliseconds(captions()[0].start));
    // SubRip writes the milliseconds after a comma.
    EXPECT_NE(srt.find(start.substr(0, 8) + "," + start.substr(9)), std::string::npos)
        << path << ":\n"
        << srt;
  }
}

// A picture that stays a minute (the prompt, the key a minute after it)
// comes in the file before the minute of sound that goes with it: in the
// file's order no packet is more than a second older than one before it.
// And the sound after the minute of silence (which the MP4's encoder is
// spared) is still where the recorder has it.
TEST_F(VideoFileTest, AStillPictureComesBeforeItsMinuteOfSound) {
  recorder::ShowSettings settings;
  settings.keyAfterPrompt = 60 * pc::kTimerInputHz;
  const Recording long_ = recorder::recordShow(settings);
  const std::vector<float> sound = recorder::speakerSamples(long_);
  for (const VideoContainer container :
       {VideoContainer::kMp4, VideoContainer::kWebm, VideoContainer::kMkv}) {
    VideoSettings video;
    video.container = container;
    video.scale = 1;
    const std::string path =
        (fs::temp_directory_path() / ("video_file_test.long." + std::to_string(::getpid()) +
                                      std::to_string(static_cast<int>(container))))
            .string();
    std::ofstream(path, std::ios::binary) << recorder::videoFile(long_, font(), sound, video);
    std::istringstream lines(
        run("ffprobe -v error -show_entries packet=dts_time -of csv=p=0 '" + path + "'"));
    double newest = -1;
    std::size_t packets = 0, late = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line == "N/A") continue;
      const double t = std::stod(line);
      if (t < newest - 1.0) ++late;
      newest = std::max(newest, t);
      ++packets;
    }
    const double duration = std::stod(probe(path, "format=duration")["format_duration"]);
    // The tones after the minute's silence where the recorder has them.
    const std::vector<float> decoded = decodedSound<float>(path, "f32le");
    fs::remove(path);
    EXPECT_GE(decoded.size(), sound.size()) << path;
    EXPECT_NEAR(static_cast<double>(firstSound(decoded)), static_cast<double>(firstSound(sound)),
                48.0)
        << path;
    EXPECT_GT(packets, 500u) << path;
    EXPECT_EQ(late, 0u) << path;
    EXPECT_GT(newest, 60.0) << path;
    EXPECT_NEAR(duration, seconds(recorder::videoEndRefresh(long_)), 1.0 / 70) << path;
  }
}

TEST(VideoContainers, TheFilesEndingNamesTheContainer) {
  const struct {
    const char* path;
    std::optional<VideoContainer> container;
  } cases[] = {{"a.mp4", VideoContainer::kMp4},
               {"dir.x/A.MKV", VideoContainer::kMkv},
               {"b.webm", VideoContainer::kWebm},
               {"c.avi", std::nullopt},
               {"mp4", std::nullopt},
               {"dir.mp4/file", std::nullopt},
               {"d.mp4.gif", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(recorder::videoContainerNamed(c.path), c.container) << c.path;
  for (const VideoContainer container :
       {VideoContainer::kMp4, VideoContainer::kWebm, VideoContainer::kMkv}) {
    EXPECT_NO_THROW(recorder::checkVideoEncoders(container));
  }
}

}  // namespace
