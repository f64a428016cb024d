#include "recorder/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "recorder/output_files.h"
#include "speaker/speaker_chain.h"

namespace recorder {

std::vector<float> speakerSamples(const Recording& recording, speaker::SpeakerOutput output) {
  speaker::SpeakerChain speaker(output, 0);
  for (const pc::PortWrite& w : recording.portWrites) speaker.write(w);
  std::vector<float> samples;
  speaker.finish(recording.end, samples);
  return samples;
}

namespace {

// libsndfile writes through these into the sink; it reads nothing back.
// Nothing may be thrown through libsndfile: a failure is kept and said
// after the call.
using File = WavWriter::File;

sf_count_t fileLength(void* user) {
  return static_cast<File*>(user)->length;
}

sf_count_t fileSeek(sf_count_t offset, int whence, void* user) {
  auto& file = *static_cast<File*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = file.position;
  if (whence == SEEK_END) base = file.length;
  const sf_count_t target = base + offset;
  if (target < 0) return -1;
  file.position = target;
  return target;
}

sf_count_t fileRead(void*, sf_count_t, void*) {
  return 0;
}

sf_count_t fileWrite(const void* in, sf_count_t count, void* user) {
  auto& file = *static_cast<File*>(user);
  if (file.failed) return 0;
  const auto* bytes = static_cast<const char*>(in);
  try {
    // Over what is written already, then on at the end; a gap past the end
    // is never asked for.
    if (file.position > file.length) throw std::runtime_error("a write past the end");
    const sf_count_t over = std::min(count, file.length - file.position);
    if (over > 0) {
      file.sink->writeAt(static_cast<std::uint64_t>(file.position),
                         std::string_view(bytes, static_cast<std::size_t>(over)));
    }
    if (count > over) {
      file.sink->write(std::string_view(bytes + over, static_cast<std::size_t>(count - over)));
    }
  } catch (const std::exception& e) {
    file.failed = true;
    file.failure = e.what();
    return 0;
  }
  file.position += count;
  file.length = std::max(file.length, file.position);
  return count;
}

sf_count_t fileTell(void* user) {
  return static_cast<File*>(user)->position;
}

}  // namespace

std::int16_t pcm16(float sample) {
  const double scaled = std::nearbyint(static_cast<double>(sample) * 32768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

WavWriter::WavWriter(ByteSink& out) {
  file_.sink = &out;
  SF_VIRTUAL_IO io{fileLength, fileSeek, fileRead, fileWrite, fileTell};
  SF_INFO info{};
  info.samplerate = speaker::SpeakerSound::kSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  sound_ = sf_open_virtual(&io, SFM_WRITE, &info, &file_);
  if (sound_ == nullptr) {
    throw std::runtime_error(std::string("the WAV encoder failed: ") + sf_strerror(nullptr));
  }
  // A PEAK chunk would carry the time it was written; leave it out so that
  // the same sound gives the same file.
  sf_command(sound_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

WavWriter::~WavWriter() {
  // Not ended: the file is given up, and nothing more goes to the sink.
  if (sound_ != nullptr) {
    file_.failed = true;
    sf_close(sound_);
  }
}

void WavWriter::put(const short* pcm, std::size_t count) {
  const auto n = static_cast<sf_count_t>(count);
  const sf_count_t written = sf_write_short(sound_, pcm, n);
  if (file_.failed) throw OutputError(file_.failure);
  if (written != n) {
    throw std::runtime_error(std::string("the WAV encoder failed: ") + sf_strerror(sound_));
  }
}

void WavWriter::sound(std::span<const float> samples) {
  // Rounded here, by the scale readers divide by, rather than left to
  // libsndfile's own float conversion: the file's values are then exactly
  // the ones pcm16 says.
  pcm_.resize(samples.size());
  std::transform(samples.begin(), samples.end(), pcm_.begin(), pcm16);
  put(pcm_.data(), pcm_.size());
}

void WavWriter::silence(std::int64_t count) {
  constexpr std::size_t kBlock = 4096;
  pcm_.assign(kBlock, 0);
  while (count > 0) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(kBlock)));
    put(pcm_.data(), n);
    count -= static_cast<std::int64_t>(n);
  }
}

void WavWriter::end(const ShowEnd&) {
  const std::string error = sf_strerror(sound_);
  const int closed = sf_close(sound_);
  sound_ = nullptr;
  if (file_.failed) throw OutputError(file_.failure);
  if (closed != 0) throw std::runtime_error("the WAV encoder failed: " + error);
}

std::string wavFile(const std::vector<float>& samples) {
  StringSink out;
  WavWriter writer(out);
  writer.sound(samples);
  writer.end(ShowEnd{});
  return std::move(out.bytes());
}

}  // namespace recorder
