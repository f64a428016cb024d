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

}  // namespace

std::int16_t pcm16(float sample) {
  const double scaled = std::nearbyint(static_cast<double>(sample) * 32768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

std::string wavFile(const std::vector<float>& samples) {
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
  // Rounded here, by the scale readers divide by, rather than left to
  // libsndfile's own float conversion: the file's values are then exactly
  // the ones pcm16 says.
  std::vector<short> pcm(samples.size());
  std::transform(samples.begin(), samples.end(), pcm.begin(), pcm16);
  const auto count = static_cast<sf_count_t>(pcm.size());
  const sf_count_t written = sf_write_short(sound, pcm.data(), count);
  const std::string error = sf_strerror(sound);
  if (sf_close(sound) != 0 || written != count) {
    throw std::runtime_error("the WAV encoder failed: " + error);
  }
  return file.bytes;
}

}  // namespace recorder
