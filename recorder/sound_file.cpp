#include "recorder/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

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

// libsndfile writes through these into a growing buffer.
struct MemoryFile {
  std::string bytes;
  sf_count_t position = 0;
};

sf_count_t fileLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t fileSeek(sf_count_t offset, int whence, void* user) {
  auto& file = *static_cast<MemoryFile*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = file.position;
  if (whence == SEEK_END) base = static_cast<sf_count_t>(file.bytes.size());
  const sf_count_t target = base + offset;
  if (target < 0) return -1;
  file.position = target;
  return target;
}

sf_count_t fileRead(void* out, sf_count_t count, void* user) {
  auto& file = *static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file.bytes.size());
  const sf_count_t n = std::clamp<sf_count_t>(size - file.position, 0, count);
  std::memcpy(out, file.bytes.data() + file.position, static_cast<std::size_t>(n));
  file.position += n;
  return n;
}

sf_count_t fileWrite(const void* in, sf_count_t count, void* user) {
  auto& file = *static_cast<MemoryFile*>(user);
  const auto end = static_cast<std::size_t>(file.position + count);
  if (end > file.bytes.size()) file.bytes.resize(end);
  std::memcpy(file.bytes.data() + file.position, in, static_cast<std::size_t>(count));
  file.position += count;
  return count;
}

sf_count_t fileTell(void* user) {
  return static_cast<MemoryFile*>(user)->position;
}

// The plain header: RIFF, its size at 4, WAVE, a 16-byte fmt chunk, data
// and its size at 40, the samples from 44.
constexpr std::size_t kHeaderBytes = 44;
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kDataSizeAt = 40;

// libsndfile's header of a file without samples, 48 kHz mono 16-bit PCM.
std::string emptyWavHeader() {
  SF_VIRTUAL_IO io{fileLength, fileSeek, fileRead, fileWrite, fileTell};
  MemoryFile file;
  SF_INFO info{};
  info.samplerate = speaker::SpeakerSound::kSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (sound == nullptr) {
    throw std::runtime_error(std::string("the WAV encoder failed: ") + sf_strerror(nullptr));
  }
  // A PEAK chunk would carry the time it was written; leave it out so that
  // the same sound gives the same file.
  sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  const std::string error = sf_strerror(sound);
  if (sf_close(sound) != 0) throw std::runtime_error("the WAV encoder failed: " + error);
  if (file.bytes.size() != kHeaderBytes || file.bytes.compare(0, 4, "RIFF") != 0 ||
      file.bytes.compare(36, 4, "data") != 0) {
    throw std::runtime_error("the WAV encoder failed: its header is not the plain one");
  }
  return std::move(file.bytes);
}

std::string littleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

}  // namespace

std::int16_t pcm16(float sample) {
  const double scaled = std::nearbyint(static_cast<double>(sample) * 32768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

WavWriter::WavWriter(ByteSink& out) : out_(out) {
  out_.write(emptyWavHeader());
}

void WavWriter::sound(std::span<const float> samples) {
  // Rounded here, by the scale readers divide by: the file's values are
  // exactly the ones pcm16 says.
  bytes_.resize(samples.size() * 2);
  char* to = bytes_.data();
  for (const float sample : samples) {
    const auto value = static_cast<std::uint16_t>(pcm16(sample));
    *to++ = static_cast<char>(value & 0xFF);
    *to++ = static_cast<char>(value >> 8);
  }
  out_.write(bytes_);
  dataBytes_ += bytes_.size();
}

void WavWriter::silence(std::int64_t count) {
  if (count <= 0) return;
  out_.zeros(static_cast<std::uint64_t>(count) * 2);
  dataBytes_ += static_cast<std::uint64_t>(count) * 2;
}

void WavWriter::end(const ShowEnd&) {
  // The sizes are 32 bits: the RIFF chunk's (all after its first 8 bytes)
  // and the data chunk's.
  constexpr std::uint64_t kLargest = 0xFFFFFFFFu - (kHeaderBytes - 8);
  if (dataBytes_ > kLargest) {
    throw std::runtime_error("the WAV file would be over the 4 GB its header can say");
  }
  out_.writeAt(kRiffSizeAt,
               littleEndian32(static_cast<std::uint32_t>(dataBytes_ + kHeaderBytes - 8)));
  out_.writeAt(kDataSizeAt, littleEndian32(static_cast<std::uint32_t>(dataBytes_)));
}

std::string wavFile(const std::vector<float>& samples) {
  StringSink out;
  WavWriter writer(out);
  writer.sound(samples);
  writer.end(ShowEnd{});
  return std::move(out.bytes());
}

}  // namespace recorder
