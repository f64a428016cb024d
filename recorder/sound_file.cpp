#include "recorder/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "speaker/speaker_sound.h"

namespace recorder {

std::vector<float> speakerSamples(const Recording& recording, pc::SpeakerOutput output) {
  pc::SpeakerSound speaker(0);
  for (const pc::PortWrite& w : recording.portWrites) speaker.write(w);
  // To the end of the process, and at least until the last write's step has
  // rung out: a show that switches the speaker off as it ends is not cut off
  // in the middle of that step.
  std::int64_t count = speaker.samplesBefore(recording.end);
  if (!recording.portWrites.empty()) {
    count = std::max(count, speaker.samplesToSettle(recording.portWrites.back().at));
  }
  std::vector<float> samples(static_cast<std::size_t>(count));
  speaker.render(samples.data(), samples.size());
  if (output == pc::SpeakerOutput::speaker) {
    pc::SpeakerModel model;
    model.process(samples.data(), samples.size());
    // The cone rings on after the last step: the file goes on until it is
    // at rest (some tens of milliseconds), so that it does not end in a
    // click; by 10 ms at most for a speaker that still sounds.
    constexpr std::size_t kMore = 480;
    while (!model.atRest()) {
      const std::size_t from = samples.size();
      samples.resize(from + kMore);
      speaker.render(samples.data() + from, kMore);
      model.process(samples.data() + from, kMore);
      if (!speaker.quiet()) break;
    }
  }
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
  info.samplerate = pc::SpeakerSound::kSampleRate;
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
