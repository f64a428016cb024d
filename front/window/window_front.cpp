#include "front/window/window_front.h"

#include <SDL.h>

#include <algorithm>

#include "front/window/sdl_keys.h"

namespace front::window {

WindowFront::WindowFront(pc::Machine& machine, WindowDisplay& display, const pixels::Font& font,
                         EndingSignals* signals)
    : machine_(machine), display_(display), font_(font), signals_(signals) {
  if (signals_ != nullptr) signals_->setOnSignal(&WindowDisplay::wake);
}

bool WindowFront::closing() const {
  return closeAsked_ || display_.lost() || (signals_ != nullptr && signals_->caught() != 0);
}

void WindowFront::endIfClosing() {
  if (!closing() || showEnded_) return;
  showEnded_ = true;  // thrown once
  throw WindowClosed{signals_ != nullptr ? signals_->caught() : 0};
}

void WindowFront::refresh(const pc::Refresh& r) {
  // The machine polled the events just before (pollKeys).
  endIfClosing();
  if (closing()) return;  // the end is under way: the window is about to go
  if (const auto phase = schedule_.atRefresh(r.index, *r.frame, r.changed)) {
    pixels::paintFrame(*r.frame, font_, *phase, image_);
    display_.show(image_);
    repaintWanted_ = false;
  } else if (repaintWanted_) {
    display_.repaint();
    repaintWanted_ = false;
  }
}

std::optional<std::int64_t> WindowFront::refreshWanted(std::int64_t from) {
  if (repaintWanted_ || closing()) return from;
  return schedule_.nextPhaseTurn(from);
}

void WindowFront::pollKeys(pc::KeyInbox& inbox) {
  inbox_ = &inbox;
  // Found now: arrived by the wall clock's time (unpaced: the machine's). A
  // machine ahead of it takes them at once; one catching up after a wait,
  // once it gets there.
  arrival_ = inbox.wallNow();
  pumpEvents();
  inbox_ = nullptr;
  endIfClosing();
}

void WindowFront::flush() {
  // What was typed and not yet looked at was in the PC's buffer already.
  pumpEvents();  // no inbox: the keys are dropped
}

void WindowFront::waitForKey(pc::KeyInbox& inbox, std::optional<std::int64_t> timeoutNs) {
  inbox_ = &inbox;
  keyFound_ = false;
  // A repaint asked for before the wait is in its time-out already (the
  // machine asked refreshWanted); one asked for during it needs a new one.
  const bool repaintBefore = repaintWanted_;
  const std::uint64_t start = SDL_GetTicks64();
  while (!keyFound_ && !(repaintWanted_ && !repaintBefore) && !closing()) {
    int waitMs = -1;
    if (timeoutNs) {
      // Rounded up: waking early would only come back here.
      const std::int64_t totalMs = (*timeoutNs + 999'999) / 1'000'000;
      const auto passed = static_cast<std::int64_t>(SDL_GetTicks64() - start);
      if (passed >= totalMs) break;
      waitMs = static_cast<int>(std::min<std::int64_t>(totalMs - passed, 1'000'000));
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, waitMs) == 0) continue;
    arrival_ = inbox.wallNow();
    handle(event);
    pumpEvents();
  }
  inbox_ = nullptr;
  endIfClosing();
}

void WindowFront::pumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) handle(event);
}

void WindowFront::deliver(pc::Keystroke key) {
  if (inbox_ == nullptr) return;  // a flush
  inbox_->post(arrival_, key);
  keyFound_ = true;
}

void WindowFront::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      closeAsked_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != display_.windowId()) break;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          closeAsked_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          repaintWanted_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      display_.restoreTextures();
      break;
    case SDL_SYSWMEVENT:
      if (display_.destroyedBy(event)) closeAsked_ = true;
      break;
    case SDL_KEYDOWN: {
      const KeyMeaning meaning = meaningOfKey(event.key.keysym.scancode, event.key.keysym.mod);
      switch (meaning.kind) {
        case KeyMeaning::Kind::kKeystroke:
          deliver(meaning.key);
          lastKey_ = LastKey::kGave;
          break;
        case KeyMeaning::Kind::kFullScreen:
          // Held down, the key repeats: the window switches once.
          if (event.key.repeat == 0) display_.toggleFullscreen();
          lastKey_ = LastKey::kGave;
          break;
        case KeyMeaning::Kind::kNoKeystroke:
          lastKey_ = LastKey::kGave;
          break;
        case KeyMeaning::Kind::kText:
          lastKey_ = LastKey::kWantsText;
          break;
        case KeyMeaning::Kind::kModifier:
          break;  // the text of the key that follows is that key's
      }
      break;
    }
    case SDL_TEXTINPUT:
      // The text of a key that gave its keystroke already is the same key;
      // any other text (a key the PC does not have, an input method's) is
      // typed as the characters it holds.
      if (lastKey_ != LastKey::kGave) {
        for (const pc::Keystroke key : keystrokesForText(event.text.text)) deliver(key);
      }
      lastKey_ = LastKey::kNone;
      break;
    default:
      break;
  }
}

}  // namespace front::window
