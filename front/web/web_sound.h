// The speaker on a web page: its port writes rendered by the speaker's chain
// (speaker/speaker_chain.h, the band-limited renderer's exact sound) and
// played through the page's audio context.
//
// The renderer's samples stand on the one 48 kHz grid of every renderer,
// sample 0 at machine time 0, so they are the very samples the recorder's
// file and the desktop's audio device have. At each refresh it renders every
// sample that the writes made so far decide; the samples are played a fixed
// delay (kDelaySeconds) behind machine time, which covers the half step the
// renderer must wait for, a refresh's worth of samples and the browser's
// timers being late.
//
// Browsers let a page sound only after a key press or a tap: until the
// audio context runs, the samples are rendered and dropped (the show is
// silent then; its tones come after the prompt's key). A silence that will
// not be played is skipped rather than rendered, so a long wait at the
// prompt costs nothing. When it first runs,
// machine time is tied to the audio context's clock: sample n plays at audio
// frame base + n, so blocks follow one another without a gap or an overlap.
// While the audio runs the renderer keeps up even when the machine sleeps
// for a key, so that the blocks follow one another. A block that comes too
// late for part of it (the page was held up for longer than the delay)
// loses that part; the rest keeps its time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "front/web/page.h"
#include "platform/machine/machine.h"
#include "speaker/speaker_chain.h"

namespace front::web {

class WebSound final : public pc::PortListener, public pc::RefreshListener {
 public:
  static constexpr double kDelaySeconds = 0.1;
  // A block starts at least this far ahead of the audio clock.
  static constexpr double kLeadSeconds = 0.005;
  // The most samples rendered at once (a hold-up of minutes at the prompt
  // is rendered in pieces, and its silence skipped).
  static constexpr std::size_t kLongestBlock = 8192;

  using Clock = std::function<pc::Clocks()>;  // machine time of the wall clock

  WebSound(Page& page, Clock wallClock);

  void portWrite(const pc::PortWrite& w) override;
  void refresh(const pc::Refresh& r) override { renderUntil(r.at); }
  // While the audio runs, the machine waiting for a key still wakes often
  // enough for the blocks to follow one another.
  std::optional<std::int64_t> refreshWanted(std::int64_t from) override;

  // Renders every sample that the writes made before machine time `now`
  // decide, and plays those still to come.
  void renderUntil(pc::Clocks now);
  // The show ended at machine time `end`, so no more writes come: the rest,
  // to the end of the process or of the last write's step if that is later.
  void finish(pc::Clocks end);

  std::int64_t samplesRendered() const { return speaker_.sound().samplesRendered(); }

 private:
  void renderTo(std::int64_t samples);
  // The first sample whose moment has not passed, once the audio runs.
  std::optional<std::int64_t> firstPlayable();
  void play(std::span<const float> samples, std::int64_t first);

  Page& page_;
  Clock wallClock_;
  speaker::SpeakerChain speaker_{speaker::SpeakerOutput::exact, 0};
  std::vector<float> block_;
  std::optional<std::int64_t> baseFrame_;  // the audio frame sample 0 stands at
};

}  // namespace front::web
