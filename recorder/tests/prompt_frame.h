// The show's screen while it waits at its prompt, from a recording: the
// last frame with "Press a key..." on row 23 (the last animation frame
// above it), or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/video_board.h"
#include "recorder/show_recording.h"

namespace recorder::testing {

inline const pc::VideoFrame* promptFrame(const Recording& recording) {
  constexpr std::string_view kPrompt = "Press a key...";
  for (auto frame = recording.frames.rbegin(); frame != recording.frames.rend(); ++frame) {
    bool shows = true;
    for (int c = 0; c < static_cast<int>(kPrompt.size()) && shows; ++c) {
      shows = frame->cell(22, c).character ==
              static_cast<std::uint8_t>(kPrompt[static_cast<std::size_t>(c)]);
    }
    if (shows) return &*frame;
  }
  return nullptr;
}

}  // namespace recorder::testing
