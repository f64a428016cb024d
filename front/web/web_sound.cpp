#include "front/web/web_sound.h"

#include <algorithm>
#include <cmath>

#include "platform/pit/speaker_ports.h"

namespace front::web {

namespace {

constexpr double kRate = speaker::SpeakerSound::kSampleRate;

}  // namespace

WebSound::WebSound(Page& page, Clock wallClock) : page_(page), wallClock_(std::move(wallClock)) {}

void WebSound::portWrite(const pc::PortWrite& w) {
  if (!pc::isSpeakerPort(w.port)) return;
  speaker_.write(w);
  page_.speakerWrite(w);
}

std::optional<std::int64_t> WebSound::refreshWanted(std::int64_t from) {
  // Every third refresh: a block of 43 ms, well within the delay.
  if (!page_.audioTime()) return std::nullopt;
  return from + 2;
}

void WebSound::renderUntil(pc::Clocks now) {
  // A write may still come at `now` itself: only samples that need none
  // made from then on are rendered.
  std::int64_t target = speaker_.sound().samplesBefore(now);
  while (target > speaker_.sound().samplesRendered() &&
         speaker_.sound().writesNeededBefore(target) > now) {
    --target;
  }
  renderTo(target);
}

void WebSound::finish(pc::Clocks end) {
  renderTo(speaker_.samplesToEnd(end));
}

void WebSound::renderTo(std::int64_t samples) {
  while (speaker_.sound().samplesRendered() < samples) {
    if (speaker_.silent()) {
      // Silence up to the first sample still to be played (all of it before
      // the audio runs) is only counted.
      const std::int64_t played = firstPlayable().value_or(samples);
      speaker_.skipSilence(std::min(samples, played));
      if (speaker_.sound().samplesRendered() >= samples) break;
    }
    const std::int64_t first = speaker_.sound().samplesRendered();
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(samples - first, static_cast<std::int64_t>(kLongestBlock)));
    block_.resize(count);
    speaker_.render(block_.data(), count);
    play(block_, first);
  }
}

std::optional<std::int64_t> WebSound::firstPlayable() {
  const auto audio = page_.audioTime();
  if (!audio) return std::nullopt;
  if (!baseFrame_) {
    // Now on the wall clock is now + the delay on the audio clock.
    const double wallSamples = static_cast<double>(wallClock_()) * kRate / pc::kTimerInputHz;
    baseFrame_ = std::llround((*audio + kDelaySeconds) * kRate - wallSamples);
  }
  return static_cast<std::int64_t>(std::ceil((*audio + kLeadSeconds) * kRate)) - *baseFrame_;
}

void WebSound::play(std::span<const float> samples, std::int64_t first) {
  const auto playable = firstPlayable();
  if (!playable) return;  // no sound before the first key press
  const auto skip = static_cast<std::size_t>(
      std::clamp<std::int64_t>(*playable - first, 0, static_cast<std::int64_t>(samples.size())));
  if (skip == samples.size()) return;
  const std::int64_t start = first + static_cast<std::int64_t>(skip);
  page_.playSamples(static_cast<double>(*baseFrame_ + start) / kRate, samples.subspan(skip), start);
}

}  // namespace front::web
