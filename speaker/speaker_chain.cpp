#include "speaker/speaker_chain.h"

#include <algorithm>

namespace speaker {

SpeakerChain::SpeakerChain(SpeakerOutput output, pc::Clocks start)
    : output_(output), sound_(start) {}

void SpeakerChain::reset(pc::Clocks start) {
  sound_.reset(start);
  model_.reset();
  lastWrite_.reset();
}

void SpeakerChain::write(const pc::PortWrite& w) {
  sound_.write(w);
  lastWrite_ = w.at;
}

void SpeakerChain::render(float* out, std::size_t count) {
  sound_.render(out, count);
  if (output_ == SpeakerOutput::speaker) model_.process(out, count);
}

std::int64_t SpeakerChain::samplesToEnd(pc::Clocks end) const {
  // At least until the last write's step has rung out: a show that switches
  // the speaker off as it ends is not cut off in the middle of that step.
  std::int64_t count = sound_.samplesBefore(end);
  if (lastWrite_) count = std::max(count, sound_.samplesToSettle(*lastWrite_));
  return count;
}

void SpeakerChain::finish(pc::Clocks end, std::vector<float>& out) {
  const std::int64_t target = samplesToEnd(end);
  if (target > sound_.samplesRendered()) {
    const std::size_t from = out.size();
    out.resize(from + static_cast<std::size_t>(target - sound_.samplesRendered()));
    render(out.data() + from, out.size() - from);
  }
  // The cone rings on after the last step: on until it is at rest, by 10 ms
  // at most for a speaker that still sounds.
  constexpr std::size_t kMore = 480;
  while (!model_.atRest()) {
    const std::size_t from = out.size();
    out.resize(from + kMore);
    render(out.data() + from, kMore);
    if (!sound_.quiet()) break;
  }
}

}  // namespace speaker
