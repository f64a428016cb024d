// The show as a video file with its sound and captions, encoded with
// FFmpeg's libraries, its container named by the file's ending:
//
//   .mp4   H.264 in 4:2:0 with AAC sound and mov_text captions, the index at
//          the front (+faststart): for phones, editors and web sites;
//   .webm  VP9 with Opus sound: for a web page's <video>;
//   .mkv   lossless, for archiving: H.264 in RGB at quantiser 0, whose every
//          decoded picture is the recorder's own, pixel for pixel, with FLAC
//          sound equal to the WAV file's samples and subrip captions.
//
// The pictures are the monitor's at 4:3 (pixels::MonitorPicture, as the
// window draws them), each from the refresh that first shows it: a frame's
// presentation time is its refresh's, in a time base of one refresh (1/70 s)
// where the container keeps it (.mp4), else in its milliseconds (.webm,
// .mkv), and a refresh that shows nothing new is no frame (a variable frame
// rate). The last picture comes once more at the show's last refresh when it
// came before, so that the video lasts as long as the show (to the refresh
// after its last).
//
// The sound is the WAV file's, sample 0 at refresh 0: the encoders' priming
// samples (AAC's, Opus's) are told to the container, so that the decoded
// sound starts with sample 0 at time 0, aligned with the pictures.
//
// The same settings give the same bytes: the encoders and the muxer run
// bit-exact, with nothing from the clock or the libraries' versions in the
// file beyond what the encoder itself writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"
#include "recorder/captions.h"
#include "recorder/show_recording.h"
#include "recorder/writer.h"

namespace recorder {

enum class VideoContainer : std::uint8_t { kMp4, kWebm, kMkv };

// The container the file's name ends in (.mp4, .webm, .mkv, in any case),
// else nothing.
std::optional<VideoContainer> videoContainerNamed(std::string_view path);

// Why a video cannot be made: one line, without the file's name.
class VideoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The scale the video is drawn at by default: 1440 x 1080.
inline constexpr int kDefaultVideoScale = 2;

// The lossy codecs' quality, a constant rate factor: 0 (best) to 51, as
// H.264 counts it; VP9 takes it on its own scale of 0 to 63 (times 63 / 51).
// The lossless .mkv has none.
inline constexpr int kBestVideoQuality = 0;
inline constexpr int kWorstVideoQuality = 51;
inline constexpr int kDefaultVideoQuality = 20;

struct VideoSettings {
  VideoContainer container = VideoContainer::kMp4;
  int scale = kDefaultVideoScale;  // 1 to kLargestPictureScale: 720 x 540 times scale
  pixels::Look look = pixels::Look::kSharp;
  int quality = kDefaultVideoQuality;
};

// Throws VideoError when the installed libraries lack an encoder or the
// muxer the container needs: found before any work is done.
void checkVideoEncoders(VideoContainer container);

// The pictures the video shows, in order: each distinct picture of the
// text screen (blinking text and the cursor in the phase of that refresh)
// with the refresh that first shows it, and the last one again at the
// show's last refresh if it came before. A refresh whose picture is the one
// before is left out otherwise.
void forEachVideoPicture(
    const Recording& recording, const pixels::Font& font,
    const std::function<void(std::int64_t refresh, const pixels::IndexedImage& picture)>& take);

// The refresh at which the video ends: the one after the show's last.
std::int64_t videoEndRefresh(const Recording& recording);

// The video written as the show runs: the pictures from the frames shown
// (and their blinks), the sound as it is rendered (speaker::SpeakerSound's
// 48 kHz from machine time 0: the show's sound must be rendered for it),
// the captions from the speaker's port writes, each burst's once it is
// over. Each picture and each whole frame of sound is encoded as it comes,
// the encoders holding none back (so that a picture that stays for minutes
// comes before its minutes of sound in the file); the file is made in memory (the muxers go back
// over it: the MP4's index moves to the front at the end) and written to `out` at the end. Throws
// VideoError when the settings are out of range, an encoder or the muxer fails.
class VideoWriter final : public ShowWriter {
 public:
  VideoWriter(ByteSink& out, const pixels::Font& font, const VideoSettings& settings);
  ~VideoWriter() override;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  void frameShown(std::int64_t refresh, pc::Clocks at, const pc::VideoFrame& frame) override;
  void portWritten(const pc::PortWrite& w) override;
  void sound(std::span<const float> samples) override;
  void end(const ShowEnd& end) override;

 private:
  struct State;
  void offer(std::int64_t refresh);
  void blinksUpTo(std::int64_t to);
  void writeCaptions(pc::Clocks now, bool atEnd);

  ByteSink& out_;
  const pixels::Font& font_;
  std::unique_ptr<State> state_;
};

// The whole video file of a recording, through a VideoWriter. `samples` are
// the sound at 48 kHz from machine time 0 (speakerSamples).
std::string videoFile(const Recording& recording, const pixels::Font& font,
                      const std::vector<float>& samples, const VideoSettings& settings);

}  // namespace recorder
