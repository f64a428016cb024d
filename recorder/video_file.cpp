#include "recorder/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "pixels/aspect_scaling.h"
#include "platform/pit/speaker_ports.h"
#include "recorder/pictures.h"
#include "recorder/refresh_times.h"
#include "recorder/sound_file.h"
#include "speaker/speaker_sound.h"

namespace recorder {

std::optional<VideoContainer> videoContainerNamed(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  std::string ending(path.substr(dot + 1));
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ending == "mp4") return VideoContainer::kMp4;
  if (ending == "webm") return VideoContainer::kWebm;
  if (ending == "mkv") return VideoContainer::kMkv;
  return std::nullopt;
}

namespace {

// What each container is made of.
struct Recipe {
  const char* muxer;
  const char* videoEncoder;
  const char* videoName;  // for messages
  const char* audioEncoder;
  const char* audioName;
  const char* subtitleEncoder;  // nullptr: the captions go in as subrip text
};

Recipe recipeFor(VideoContainer container) {
  switch (container) {
    case VideoContainer::kMp4:
      return {"mp4", "libx264", "H.264", "aac", "AAC", "mov_text"};
    case VideoContainer::kWebm:
      return {"webm", "libvpx-vp9", "VP9", "libopus", "Opus", nullptr};
    case VideoContainer::kMkv:
      return {"matroska", "libx264rgb", "lossless H.264 in RGB", "flac", "FLAC", nullptr};
  }
  return {};
}

std::string averror(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

void check(int result, const std::string& what) {
  if (result < 0) throw VideoError(what + ": " + averror(result));
}

const AVCodec* encoderNamed(const char* name, const char* shown) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) {
    throw VideoError(std::string("the installed FFmpeg libraries have no ") + shown + " encoder (" +
                     name + ")");
  }
  return codec;
}

// The file as it is made, in memory: the muxers seek back to fill in their
// headers, and the MP4's +faststart reads the file again to move its index
// to the front.
struct MemoryFile {
  std::string bytes;
};

struct MemoryCursor {
  MemoryFile* file;
  std::int64_t position = 0;
};

int memoryRead(void* opaque, std::uint8_t* buffer, int size) {
  auto& c = *static_cast<MemoryCursor*>(opaque);
  const auto length = static_cast<std::int64_t>(c.file->bytes.size());
  const std::int64_t n = std::clamp<std::int64_t>(length - c.position, 0, size);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buffer, c.file->bytes.data() + c.position, static_cast<std::size_t>(n));
  c.position += n;
  return static_cast<int>(n);
}

int memoryWrite(void* opaque, std::uint8_t* buffer, int size) {
  auto& c = *static_cast<MemoryCursor*>(opaque);
  const auto end = static_cast<std::size_t>(c.position + size);
  if (end > c.file->bytes.size()) c.file->bytes.resize(end);
  std::memcpy(c.file->bytes.data() + c.position, buffer, static_cast<std::size_t>(size));
  c.position += size;
  return size;
}

std::int64_t memorySeek(void* opaque, std::int64_t offset, int whence) {
  auto& c = *static_cast<MemoryCursor*>(opaque);
  const auto length = static_cast<std::int64_t>(c.file->bytes.size());
  if ((whence & AVSEEK_SIZE) != 0) return length;
  std::int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = c.position;
      break;
    case SEEK_END:
      base = length;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (base + offset < 0) return AVERROR(EINVAL);
  c.position = base + offset;
  return c.position;
}

constexpr int kIoBufferBytes = 64 * 1024;

// An AVIOContext on the memory file with a cursor of its own.
AVIOContext* openMemory(MemoryFile& file, bool write) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  auto* cursor = new MemoryCursor{&file};
  AVIOContext* io = avio_alloc_context(buffer, kIoBufferBytes, write ? 1 : 0, cursor, memoryRead,
                                       write ? memoryWrite : nullptr, memorySeek);
  if (io == nullptr) {
    av_free(buffer);
    delete cursor;
  }
  return io;
}

void closeMemory(AVIOContext*& io) {
  if (io == nullptr) return;
  avio_flush(io);
  delete static_cast<MemoryCursor*>(io->opaque);
  av_freep(&io->buffer);
  avio_context_free(&io);
}

// The muxer opens the file again by its name (for +faststart's second pass).
int openAgain(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
  auto* file = static_cast<MemoryFile*>(s->opaque);
  *pb = openMemory(*file, (flags & AVIO_FLAG_WRITE) != 0);
  return *pb != nullptr ? 0 : AVERROR(ENOMEM);
}

int closeAgain(AVFormatContext*, AVIOContext* pb) {
  closeMemory(pb);
  return 0;
}

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

Codec newCodec(const AVCodec* codec) {
  Codec c(avcodec_alloc_context3(codec));
  if (!c) throw VideoError("out of memory");
  return c;
}
Frame newFrame() {
  Frame f(av_frame_alloc());
  if (!f) throw VideoError("out of memory");
  return f;
}
Packet newPacket() {
  Packet p(av_packet_alloc());
  if (!p) throw VideoError("out of memory");
  return p;
}

// RGB as BT.709 Y'CbCr in the studio range (16 to 235, 16 to 240), the
// colours the lossy files are tagged with, each chroma sample the mean of
// its 2 x 2 pixels (centred between them). Even width and height.
void toYuv420(const std::uint8_t* rgb, int width, int height, AVFrame& out) {
  // The weights in 1/65536: Y = 0.2126 R + 0.7152 G + 0.0722 B scaled to
  // 219 steps, Cb and Cr to 224 (sums of four pixels fit in 32 bits).
  constexpr std::int32_t kYr = 11966, kYg = 40254, kYb = 4064;    // 219 / 255 of the weights
  constexpr std::int32_t kUr = -6596, kUg = -22189, kUb = 28784;  // 224 / 255 / 1.8556
  constexpr std::int32_t kVr = 28784, kVg = -26145, kVb = -2639;  // 224 / 255 / 1.5748
  constexpr std::int32_t kHalf = 1 << 15, kQuarterHalf = 1 << 17;
  const auto w = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* p = rgb + static_cast<std::size_t>(y) * w * 3;
    std::uint8_t* luma = out.data[0] + static_cast<std::ptrdiff_t>(y) * out.linesize[0];
    for (std::size_t x = 0; x < w; ++x) {
      const std::int32_t r = p[3 * x], g = p[3 * x + 1], b = p[3 * x + 2];
      luma[x] = static_cast<std::uint8_t>(16 + ((kYr * r + kYg * g + kYb * b + kHalf) >> 16));
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    const std::uint8_t* a = rgb + static_cast<std::size_t>(2 * y) * w * 3;
    const std::uint8_t* b = a + w * 3;
    std::uint8_t* cb = out.data[1] + static_cast<std::ptrdiff_t>(y) * out.linesize[1];
    std::uint8_t* cr = out.data[2] + static_cast<std::ptrdiff_t>(y) * out.linesize[2];
    for (std::size_t x = 0; x < w / 2; ++x) {
      const std::size_t i = 6 * x;
      // Four pixels' sums: the weights take them in quarters.
      const std::int32_t r = a[i] + a[i + 3] + b[i] + b[i + 3];
      const std::int32_t g = a[i + 1] + a[i + 4] + b[i + 1] + b[i + 4];
      const std::int32_t bl = a[i + 2] + a[i + 5] + b[i + 2] + b[i + 5];
      cb[x] =
          static_cast<std::uint8_t>(128 + ((kUr * r + kUg * g + kUb * bl + kQuarterHalf) >> 18));
      cr[x] =
          static_cast<std::uint8_t>(128 + ((kVr * r + kVg * g + kVb * bl + kQuarterHalf) >> 18));
    }
  }
}

// The ASS header the mov_text encoder takes its style from: white text at
// the foot of the picture.
constexpr char kSubtitleHeader[] =
    "[Script Info]\r\n"
    "ScriptType: v4.00+\r\n"
    "PlayResX: 384\r\n"
    "PlayResY: 288\r\n"
    "\r\n"
    "[V4+ Styles]\r\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Sans,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\r\n"
    "\r\n"
    "[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

class VideoEncoder {
 public:
  VideoEncoder(const VideoSettings& settings, int sourceWidth, int sourceHeight)
      : settings_(settings),
        recipe_(recipeFor(settings.container)),
        drawing_(settings.look, sourceWidth, sourceHeight,
                 pixels::monitorSize(sourceWidth, sourceHeight).width * settings.scale,
                 pixels::monitorSize(sourceWidth, sourceHeight).height * settings.scale),
        packet_(newPacket()) {
    width_ = drawing_.outputWidth();
    height_ = drawing_.outputHeight();
    openMuxer();
    openVideo();
    openAudio();
    openSubtitles();
    AVDictionary* options = nullptr;
    if (settings.container == VideoContainer::kMp4) {
      av_dict_set(&options, "movflags", "+faststart", 0);
    }
    const int written = avformat_write_header(format_, &options);
    av_dict_free(&options);
    check(written, "the " + std::string(recipe_.muxer) + " muxer failed to start");
  }

  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  ~VideoEncoder() {
    if (format_ != nullptr) {
      closeMemory(format_->pb);
      avformat_free_context(format_);
    }
  }

  // More of the sound, going on where the samples before ended, encoded
  // in whole frames at once.
  void addSound(std::span<const float> samples) {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    audioUpTo(samplesFrom_ + static_cast<std::int64_t>(samples_.size()));
  }

  // The picture shown from refresh `refresh` on, encoded at once: the
  // encoders hold no frame back, so that its packet comes before the sound
  // that follows it, however long it stays.
  void picture(const pixels::IndexedImage& image, std::int64_t refresh) {
    const std::int64_t at = refresh;
    check(av_frame_make_writable(videoFrame_.get()), "the video frame cannot be written");
    if (!rgb_.empty()) {
      drawing_.draw(image, rgb_.data(), static_cast<std::size_t>(width_) * 3);
      toYuv420(rgb_.data(), width_, height_, *videoFrame_);
    } else {
      drawing_.draw(image, videoFrame_->data[0],
                    static_cast<std::size_t>(videoFrame_->linesize[0]));
    }
    videoFrame_->pts = at;
    sendVideo(videoFrame_.get());
  }

  // The file's bytes, once the pictures, the sound and the captions are in.
  std::string finish() {
    sendVideo(nullptr);
    audioUpTo(samplesFrom_ + static_cast<std::int64_t>(samples_.size()), true);
    check(av_write_trailer(format_), "the " + std::string(recipe_.muxer) + " muxer failed");
    avio_flush(format_->pb);
    return std::move(file_.bytes);
  }

 private:
  void openMuxer() {
    check(avformat_alloc_output_context2(&format_, nullptr, recipe_.muxer, nullptr),
          std::string("the ") + recipe_.muxer + " muxer cannot be made");
    format_->opaque = &file_;
    format_->pb = openMemory(file_, true);
    if (format_->pb == nullptr) throw VideoError("out of memory");
    format_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    // The sound's priming samples come before time 0, and the containers
    // say so (an edit list, a codec delay): nothing is moved to make room.
    format_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    format_->io_open = openAgain;
    format_->io_close2 = closeAgain;
    av_freep(&format_->url);
    format_->url = av_strdup("video");
  }

  AVStream* newStream(AVCodecContext* codec, AVRational timeBase) {
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
      codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVStream* stream = avformat_new_stream(format_, nullptr);
    if (stream == nullptr) throw VideoError("out of memory");
    stream->time_base = timeBase;
    return stream;
  }

  void openVideo() {
    const AVCodec* codec = encoderNamed(recipe_.videoEncoder, recipe_.videoName);
    video_ = newCodec(codec);
    AVCodecContext* c = video_.get();
    c->width = width_;
    c->height = height_;
    c->sample_aspect_ratio = AVRational{1, 1};
    // A refresh a tick: every refresh's time is exact.
    c->time_base = AVRational{1, static_cast<int>(kRefreshHz)};
    c->framerate = AVRational{static_cast<int>(kRefreshHz), 1};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    // A fixed number of threads, whatever the machine: the encoders then
    // give the same bytes on every machine with the same libraries, and
    // four keep the whole show well within a twentieth of its length.
    c->thread_count = 4;
    // About two seconds between key frames, for seeking.
    c->gop_size = 2 * static_cast<int>(kRefreshHz);
    // Every frame decoded in the order it is shown, so that the decoding
    // times are the presentation times (the MP4's track then lasts as
    // long as its pictures).
    c->max_b_frames = 0;
    const bool lossless = settings_.container == VideoContainer::kMkv;
    if (lossless) {
      c->pix_fmt = AV_PIX_FMT_RGB24;
      c->colorspace = AVCOL_SPC_RGB;
      c->color_range = AVCOL_RANGE_JPEG;
      av_opt_set(c->priv_data, "preset", "veryfast", 0);
      av_opt_set(c->priv_data, "tune", "zerolatency", 0);
      av_opt_set(c->priv_data, "qp", "0", 0);
    } else {
      c->pix_fmt = AV_PIX_FMT_YUV420P;
      c->colorspace = AVCOL_SPC_BT709;
      c->color_primaries = AVCOL_PRI_BT709;
      c->color_trc = AVCOL_TRC_BT709;
      c->color_range = AVCOL_RANGE_MPEG;
      if (settings_.container == VideoContainer::kMp4) {
        av_opt_set(c->priv_data, "preset", "superfast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        av_opt_set(c->priv_data, "crf", std::to_string(settings_.quality).c_str(), 0);
      } else {
        c->bit_rate = 0;
        av_opt_set_int(c->priv_data, "crf", (settings_.quality * 63 + 25) / 51, 0);
        av_opt_set(c->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
        av_opt_set_int(c->priv_data, "row-mt", 1, 0);
        av_opt_set_int(c->priv_data, "lag-in-frames", 0, 0);
      }
    }
    videoStream_ = newStream(c, c->time_base);
    check(avcodec_open2(c, codec, nullptr),
          std::string("the ") + recipe_.videoName + " encoder failed to start");
    check(avcodec_parameters_from_context(videoStream_->codecpar, c),
          "the video stream cannot be described");
    videoStream_->avg_frame_rate = AVRational{0, 1};

    videoFrame_ = newFrame();
    videoFrame_->format = c->pix_fmt;
    videoFrame_->width = width_;
    videoFrame_->height = height_;
    check(av_frame_get_buffer(videoFrame_.get(), 0), "the video frame cannot be made");
    if (!lossless) {
      rgb_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3);
    }
  }

  void openAudio() {
    const AVCodec* codec = encoderNamed(recipe_.audioEncoder, recipe_.audioName);
    audio_ = newCodec(codec);
    AVCodecContext* c = audio_.get();
    c->sample_rate = speaker::SpeakerSound::kSampleRate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->time_base = AVRational{1, c->sample_rate};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    switch (settings_.container) {
      case VideoContainer::kMp4:
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->bit_rate = 128'000;
        // Its quick search for the quantisers: the square waves need no
        // finer one.
        av_opt_set(c->priv_data, "aac_coder", "fast", 0);
        break;
      case VideoContainer::kWebm:
        c->sample_fmt = AV_SAMPLE_FMT_FLT;
        c->bit_rate = 96'000;
        break;
      case VideoContainer::kMkv:
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        break;
    }
    audioStream_ = newStream(c, c->time_base);
    check(avcodec_open2(c, codec, nullptr),
          std::string("the ") + recipe_.audioName + " encoder failed to start");
    check(avcodec_parameters_from_context(audioStream_->codecpar, c),
          "the sound stream cannot be described");
    audioFrame_ = newFrame();
    frameSamples_ = c->frame_size > 0 ? c->frame_size : 4096;
  }

  void openSubtitles() {
    if (recipe_.subtitleEncoder == nullptr) {
      if (settings_.container != VideoContainer::kMkv) return;
      subtitleStream_ = avformat_new_stream(format_, nullptr);
      if (subtitleStream_ == nullptr) throw VideoError("out of memory");
      subtitleStream_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
      subtitleStream_->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
      subtitleStream_->time_base = AVRational{1, 1000};
      return;
    }
    const AVCodec* codec = encoderNamed(recipe_.subtitleEncoder, "caption");
    subtitle_ = newCodec(codec);
    AVCodecContext* c = subtitle_.get();
    c->time_base = AVRational{1, 1000};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    const std::size_t headerBytes = sizeof kSubtitleHeader;
    c->subtitle_header = static_cast<std::uint8_t*>(av_mallocz(headerBytes));
    if (c->subtitle_header == nullptr) throw VideoError("out of memory");
    std::memcpy(c->subtitle_header, kSubtitleHeader, headerBytes);
    c->subtitle_header_size = static_cast<int>(headerBytes - 1);
    subtitleStream_ = newStream(c, c->time_base);
    check(avcodec_open2(c, codec, nullptr), "the caption encoder failed to start");
    check(avcodec_parameters_from_context(subtitleStream_->codecpar, c),
          "the caption stream cannot be described");
  }

  // Writes what the encoder has ready.
  void drain(AVCodecContext* codec, AVStream* stream, bool isVideo) {
    for (;;) {
      const int received = avcodec_receive_packet(codec, packet_.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      check(received, "the " + std::string(isVideo ? recipe_.videoName : recipe_.audioName) +
                          " encoder failed");
      // A picture lasts at least its refresh (the last one's is the
      // video's end).
      if (isVideo) packet_->duration = 1;
      if (!isVideo) {
        const std::string_view bytes(reinterpret_cast<const char*>(packet_->data),
                                     static_cast<std::size_t>(packet_->size));
        samePackets_ = bytes == lastAudioPacket_ ? samePackets_ + 1 : 0;
        lastAudioPacket_.assign(bytes);
        ++audioPackets_;
        numberAudio(*packet_);
      }
      packet_->stream_index = stream->index;
      av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
      check(av_interleaved_write_frame(format_, packet_.get()),
            "the " + std::string(recipe_.muxer) + " muxer failed");
    }
  }

  void sendVideo(const AVFrame* frame) {
    check(avcodec_send_frame(video_.get(), frame),
          "the " + std::string(recipe_.videoName) + " encoder failed");
    drain(video_.get(), videoStream_, true);
  }

  // One frame of sound to the encoder, at sample `at`.
  void sendAudio(const float* from, std::int64_t n, std::int64_t at) {
    AVCodecContext* c = audio_.get();
    AVFrame* f = audioFrame_.get();
    av_frame_unref(f);
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    check(av_channel_layout_copy(&f->ch_layout, &c->ch_layout), "out of memory");
    f->nb_samples = static_cast<int>(n);
    check(av_frame_get_buffer(f, 0), "the sound frame cannot be made");
    if (c->sample_fmt == AV_SAMPLE_FMT_S16) {
      auto* to = reinterpret_cast<std::int16_t*>(f->data[0]);
      for (std::int64_t i = 0; i < n; ++i) to[i] = pcm16(from[i]);
    } else {
      std::memcpy(f->data[0], from, static_cast<std::size_t>(n) * sizeof(float));
    }
    f->pts = at;
    check(avcodec_send_frame(c, f), "the " + std::string(recipe_.audioName) + " encoder failed");
    drain(c, audioStream_, false);
  }

  // A long silence costs the AAC encoder nothing: once it has given the
  // same packet for frame after frame of zeros (a few bytes each), the
  // silence's further frames are not encoded but given that packet, each
  // at its time, and the encoder goes on from the silence's last frame.
  static constexpr int kSettledSilence = 4;
  bool skipsSilence() const {
    return skipping_ || (settings_.container == VideoContainer::kMp4 &&
                         silentRun_ >= kSettledSilence && samePackets_ >= 2);
  }

  // Where the sound's packets of the MP4 are: one after another, each where
  // the one before ends, from the encoder's first (its priming samples
  // before time 0). So the packets given for a silence fall in place
  // between the encoder's, which count the samples it was given.
  void numberAudio(AVPacket& p) {
    if (settings_.container != VideoContainer::kMp4) return;
    if (audioPackets_ == 1 && nextAudioPts_ == AV_NOPTS_VALUE) nextAudioPts_ = p.pts;
    p.pts = p.dts = nextAudioPts_;
    nextAudioPts_ += p.duration;
  }

  // The silence skipped since sample skipFrom_ ends: its last frame goes
  // to the encoder, which gives out the packet of the frame before the
  // skipped ones; then come the skipped frames' packets, in order.
  void endSilence() {
    skipping_ = false;
    const std::int64_t lastAt = skipFrom_ + (skipped_ - 1) * frameSamples_;
    const std::int64_t before = audioPackets_;
    silence_.resize(static_cast<std::size_t>(frameSamples_));
    sendAudio(silence_.data(), frameSamples_, lastAt);
    if (audioPackets_ != before + 1 || lastAudioPacket_ != silentPacket_) {
      throw VideoError("the " + std::string(recipe_.audioName) +
                       " encoder did not keep step through a silence");
    }
    for (std::int64_t k = 0; k + 1 < skipped_; ++k) {
      Packet p = newPacket();
      check(av_new_packet(p.get(), static_cast<int>(silentPacket_.size())), "out of memory");
      std::memcpy(p->data, silentPacket_.data(), silentPacket_.size());
      p->duration = frameSamples_;
      numberAudio(*p);
      p->flags |= AV_PKT_FLAG_KEY;
      p->stream_index = audioStream_->index;
      av_packet_rescale_ts(p.get(), audio_->time_base, audioStream_->time_base);
      check(av_interleaved_write_frame(format_, p.get()),
            "the " + std::string(recipe_.muxer) + " muxer failed");
    }
    silentRun_ = kSettledSilence;
  }

  // Encodes the sound in whole frames up to sample `end`; at the end the
  // last, shorter frame, and what the encoder holds.
  void audioUpTo(std::int64_t end, bool last = false) {
    end = std::min<std::int64_t>(end, samplesFrom_ + static_cast<std::int64_t>(samples_.size()));
    AVCodecContext* c = audio_.get();
    while (audioSent_ < end) {
      const std::int64_t n = std::min<std::int64_t>(frameSamples_, end - audioSent_);
      if (n < frameSamples_ && !last) break;
      const float* from = samples_.data() + (audioSent_ - samplesFrom_);
      const bool silent =
          n == frameSamples_ && std::all_of(from, from + n, [](float v) { return v == 0.0f; });
      if (silent && skipsSilence()) {
        if (!skipping_) {
          skipping_ = true;
          skipFrom_ = audioSent_;
          skipped_ = 0;
          silentPacket_ = lastAudioPacket_;
        }
        ++skipped_;
        audioSent_ += n;
        continue;
      }
      if (skipping_) endSilence();
      sendAudio(from, n, audioSent_);
      silentRun_ = silent ? silentRun_ + 1 : 0;
      audioSent_ += n;
    }
    // What has been encoded is let go.
    samples_.erase(samples_.begin(), samples_.begin() + (audioSent_ - samplesFrom_));
    samplesFrom_ = audioSent_;
    if (last) {
      if (skipping_) endSilence();
      check(avcodec_send_frame(c, nullptr),
            "the " + std::string(recipe_.audioName) + " encoder failed");
      drain(c, audioStream_, false);
    }
  }

  // The caption, in the stream where the container has one.
 public:
  void caption(const Caption& caption) {
    if (subtitleStream_ == nullptr) return;
    const std::int64_t start = captionMilliseconds(caption.start);
    const std::int64_t duration =
        std::max<std::int64_t>(1, captionMilliseconds(caption.end) - start);
    const std::string& text = caption.text;
    std::string bytes;
    if (subtitle_) {
      AVSubtitleRect rect{};
      rect.type = SUBTITLE_ASS;
      std::string dialogue = "0,0,Default,,0,0,0,," + text;
      rect.ass = dialogue.data();
      AVSubtitleRect* rects[] = {&rect};
      AVSubtitle subtitle{};
      subtitle.format = 1;
      subtitle.start_display_time = 0;
      subtitle.end_display_time = static_cast<std::uint32_t>(duration);
      subtitle.num_rects = 1;
      subtitle.rects = rects;
      subtitle.pts = av_rescale(start, AV_TIME_BASE, 1000);
      std::uint8_t buffer[1024];
      const int n = avcodec_encode_subtitle(subtitle_.get(), buffer, sizeof buffer, &subtitle);
      check(n, "the caption encoder failed");
      bytes.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    } else {
      bytes = text;
    }
    Packet p = newPacket();
    check(av_new_packet(p.get(), static_cast<int>(bytes.size())), "out of memory");
    std::memcpy(p->data, bytes.data(), bytes.size());
    p->pts = p->dts = start;
    p->duration = duration;
    p->flags |= AV_PKT_FLAG_KEY;
    p->stream_index = subtitleStream_->index;
    av_packet_rescale_ts(p.get(), AVRational{1, 1000}, subtitleStream_->time_base);
    check(av_interleaved_write_frame(format_, p.get()),
          "the " + std::string(recipe_.muxer) + " muxer failed");
  }

 private:
  VideoSettings settings_;
  Recipe recipe_;
  pixels::MonitorPicture drawing_;
  int width_ = 0, height_ = 0;

  MemoryFile file_;
  AVFormatContext* format_ = nullptr;
  Codec video_, audio_, subtitle_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVStream* subtitleStream_ = nullptr;
  Frame videoFrame_, audioFrame_;
  Packet packet_;
  std::vector<std::uint8_t> rgb_;
  int frameSamples_ = 1024;
  std::vector<float> samples_;    // the sound not yet encoded...
  std::int64_t samplesFrom_ = 0;  // ...from this sample on
  std::int64_t audioSent_ = 0;
  // The packets the sound's encoder gave, the last one's bytes and time,
  // and how many before it were the same.
  std::int64_t audioPackets_ = 0;
  std::string lastAudioPacket_;
  std::int64_t nextAudioPts_ = AV_NOPTS_VALUE;
  int samePackets_ = 0;
  // A silence: the frames of zeros in a row encoded, and those skipped.
  int silentRun_ = 0;
  bool skipping_ = false;
  std::int64_t skipFrom_ = 0;
  std::int64_t skipped_ = 0;
  std::string silentPacket_;
  std::vector<float> silence_;
};

// The libraries keep quiet: what fails is said by the recorder, in a line.
void quietLibraries() {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
}

}  // namespace

void checkVideoEncoders(VideoContainer container) {
  quietLibraries();
  const Recipe recipe = recipeFor(container);
  if (av_guess_format(recipe.muxer, nullptr, nullptr) == nullptr) {
    throw VideoError(std::string("the installed FFmpeg libraries have no ") + recipe.muxer +
                     " muxer");
  }
  encoderNamed(recipe.videoEncoder, recipe.videoName);
  encoderNamed(recipe.audioEncoder, recipe.audioName);
  if (recipe.subtitleEncoder != nullptr) encoderNamed(recipe.subtitleEncoder, "caption");
}

void forEachVideoPicture(
    const Recording& recording, const pixels::Font& font,
    const std::function<void(std::int64_t, const pixels::IndexedImage&)>& take) {
  const std::vector<ShownFrame>& shown = recording.shown;
  const std::int64_t end = videoEndRefresh(recording);
  pixels::IndexedImage previous, candidate;
  bool any = false;
  std::int64_t lastTaken = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const pc::VideoFrame& frame = recording.frames[shown[i].frame];
    const std::int64_t from = shown[i].first;
    const std::int64_t to = i + 1 < shown.size() ? shown[i + 1].first : end;
    // Within one frame the picture changes only with the blink cycles.
    std::int64_t step = 0;
    if (frame.cursorVisible) {
      step = pixels::kCursorBlinkHalfPeriod;
    } else if (frame.hasBlinkingText()) {
      step = pixels::kTextBlinkHalfPeriod;
    }
    for (std::int64_t refresh = from; refresh < to;) {
      pixels::paintFrame(frame, font, pixels::blinkPhaseAtRefresh(refresh), candidate);
      if (!any || candidate != previous) {
        take(refresh, candidate);
        std::swap(previous, candidate);
        any = true;
        lastTaken = refresh;
      }
      if (step == 0) break;
      refresh = (refresh / step + 1) * step;
    }
  }
  if (any && lastTaken < recording.lastRefresh) take(recording.lastRefresh, previous);
}

std::int64_t videoEndRefresh(const Recording& recording) {
  return recording.lastRefresh + 1;
}

void checkVideoSettings(const VideoSettings& settings) {
  if (settings.scale < 1 || settings.scale > kLargestPictureScale) {
    throw VideoError("the video's scale is 1 to " + std::to_string(kLargestPictureScale));
  }
  if (settings.quality < kBestVideoQuality || settings.quality > kWorstVideoQuality) {
    throw VideoError("the video's quality is " + std::to_string(kBestVideoQuality) + " to " +
                     std::to_string(kWorstVideoQuality));
  }
}

// What the writer keeps as the show runs.
struct VideoWriter::State {
  explicit State(const VideoSettings& s) : settings(s) {}
  VideoSettings settings;
  std::optional<VideoEncoder> encoder;
  std::vector<float> early;  // sound that came before the first picture

  // The frame shown now, from which refresh, and its blink step (0: none).
  std::optional<pc::VideoFrame> frame;
  std::int64_t frameFrom = 0;
  std::int64_t step = 0;

  // The last picture encoded, from which refresh; the next one painted.
  pixels::IndexedImage last, candidate;
  std::int64_t lastAt = -1;
  std::int64_t samplesHeard = 0;  // the sound told so far

  // The speaker's port writes, for the captions, and the captions written.
  std::vector<pc::PortWrite> speakerWrites;
  std::size_t captionsWritten = 0;
};

VideoWriter::VideoWriter(ByteSink& out, const pixels::Font& font, const VideoSettings& settings)
    : out_(out), font_(font), state_(std::make_unique<State>(settings)) {
  quietLibraries();
  checkVideoSettings(settings);
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::sound(std::span<const float> samples) {
  State& s = *state_;
  s.samplesHeard += static_cast<std::int64_t>(samples.size());
  if (!s.encoder) {
    s.early.insert(s.early.end(), samples.begin(), samples.end());
    return;
  }
  s.encoder->addSound(samples);
  writeCaptions(s.samplesHeard * pc::kTimerInputHz / speaker::SpeakerSound::kSampleRate, false);
}

void VideoWriter::portWritten(const pc::PortWrite& w) {
  if (pc::isSpeakerPort(w.port)) state_->speakerWrites.push_back(w);
}

void VideoWriter::offer(std::int64_t refresh) {
  State& s = *state_;
  if (s.lastAt >= 0 && s.candidate == s.last) return;
  const bool first = !s.encoder;
  if (first) s.encoder.emplace(s.settings, s.candidate.width, s.candidate.height);
  s.encoder->picture(s.candidate, refresh);
  std::swap(s.last, s.candidate);
  s.lastAt = refresh;
  if (first) {
    s.encoder->addSound(s.early);
    s.early = {};
  }
}

// The blinks of the frame shown, from after its first refresh up to `to`.
void VideoWriter::blinksUpTo(std::int64_t to) {
  State& s = *state_;
  if (!s.frame || s.step == 0) return;
  for (std::int64_t refresh = (s.frameFrom / s.step + 1) * s.step; refresh < to;
       refresh += s.step) {
    pixels::paintFrame(*s.frame, font_, pixels::blinkPhaseAtRefresh(refresh), s.candidate);
    offer(refresh);
  }
}

void VideoWriter::frameShown(std::int64_t refresh, pc::Clocks, const pc::VideoFrame& frame) {
  State& s = *state_;
  blinksUpTo(refresh);
  s.frame = frame;
  s.frameFrom = refresh;
  s.step = 0;
  // Within one frame the picture changes only with the blink cycles.
  if (frame.cursorVisible) {
    s.step = pixels::kCursorBlinkHalfPeriod;
  } else if (frame.hasBlinkingText()) {
    s.step = pixels::kTextBlinkHalfPeriod;
  }
  pixels::paintFrame(frame, font_, pixels::blinkPhaseAtRefresh(refresh), s.candidate);
  offer(refresh);
}

// The captions settled by machine time `now`: a burst is over once the
// gap that would join another sound to it has passed in silence.
void VideoWriter::writeCaptions(pc::Clocks now, bool atEnd) {
  State& s = *state_;
  const std::vector<Caption> captions = soundCaptions(soundings(s.speakerWrites, now));
  for (; s.captionsWritten < captions.size(); ++s.captionsWritten) {
    const Caption& c = captions[s.captionsWritten];
    const bool settled = s.captionsWritten + 1 < captions.size() ||
                         (c.end < now && c.end + kBurstGap <= now) || atEnd;
    if (!settled || !s.encoder) return;
    s.encoder->caption(c);
  }
}

void VideoWriter::end(const ShowEnd& end) {
  State& s = *state_;
  blinksUpTo(end.lastRefresh + 1);
  if (s.lastAt < 0) throw VideoError("nothing was recorded");
  // The last picture once more at the show's last refresh, where it came
  // before: the video then lasts, to the refresh, as long as the show.
  if (s.lastAt < end.lastRefresh) s.encoder->picture(s.last, end.lastRefresh);
  writeCaptions(end.end, true);
  const std::string bytes = s.encoder->finish();
  s.encoder.reset();
  out_.write(bytes);
}

std::string videoFile(const Recording& recording, const pixels::Font& font,
                      const std::vector<float>& samples, const VideoSettings& settings) {
  StringSink sink;
  VideoWriter writer(sink, font, settings);
  // Told in the order the machine tells it: the port writes and the sound
  // up to each frame's moment before the frame.
  std::size_t writes = 0, heard = 0;
  const auto upTo = [&](pc::Clocks at, std::size_t samplesTo) {
    for (; writes < recording.portWrites.size() && recording.portWrites[writes].at <= at;
         ++writes) {
      writer.portWritten(recording.portWrites[writes]);
    }
    constexpr std::size_t kPiece = 4096;
    samplesTo = std::min(samplesTo, samples.size());
    while (heard < samplesTo) {
      const std::size_t n = std::min(kPiece, samplesTo - heard);
      writer.sound(std::span(samples).subspan(heard, n));
      heard += n;
    }
  };
  for (const ShownFrame& shown : recording.shown) {
    const pc::Clocks at = pc::refreshClock(shown.first);
    upTo(at, static_cast<std::size_t>(at * speaker::SpeakerSound::kSampleRate / pc::kTimerInputHz));
    writer.frameShown(shown.first, at, recording.frames[shown.frame]);
  }
  upTo(recording.end, samples.size());
  ShowEnd end;
  end.end = recording.end;
  end.lastRefresh = recording.lastRefresh;
  end.exitStatus = recording.exitStatus;
  end.lastFrame = &recording.frames.back();
  writer.end(end);
  return std::move(sink.bytes());
}

}  // namespace recorder
