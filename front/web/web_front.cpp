/*
 * Paints the machine's refreshes for the page and carries the page's keys to the machine's key
 * inbox. For a refresh, the schedule decides whether to paint and in which phase; the frame then
 * becomes palette values, then RGBA bytes, in two buffers reused from one paint to the next. Keys
 * go the other way: the page's handlers append to one queue, which a poll or the end of a wait
 * empties. The show state joins the two sides, deciding whether a tap counts and whether keys are
 * still taken.
 */
#include "front/web/web_front.h"

#include <algorithm>
#include <array>

namespace front::web {

namespace {

void toRgba(const pixels::IndexedImage& image, std::vector<std::uint8_t>& out) {
  static const std::array<std::array<std::uint8_t, 4>, pixels::kPaletteValues> kColours = [] {
    std::array<std::array<std::uint8_t, 4>, pixels::kPaletteValues> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const pc::Rgb c = pixels::colourTable()[i];
      colours[i] = {c.r, c.g, c.b, 0xFF};
    }
    return colours;
  }();
  out.resize(image.pixels.size() * 4);
  std::uint8_t* to = out.data();
  for (const std::uint8_t value : image.pixels) {
    // The mask keeps the index inside the table; it does so without folding valid values together
    // only while kPaletteValues is a power of two.
    const auto& c = kColours[value & (pixels::kPaletteValues - 1)];
    to = std::copy(c.begin(), c.end(), to);
  }
}

constexpr pc::Keystroke kEnter{0x1C, 0x0D};

}  // namespace

WebFront::WebFront(pc::Machine& machine, Page& page, const pixels::Font& font, WebPacer* pacer)
    : machine_(machine), page_(page), font_(font), pacer_(pacer) {}

void WebFront::refresh(const pc::Refresh& r) {
  if (const auto phase = schedule_.atRefresh(r.index, *r.frame, r.changed)) {
    // Copied only when the serial differs, so a repaint for a blink phase alone copies no frame.
    // showEnded() has no refresh to take a frame from and paints this copy.
    if (shown_.serial != r.frame->serial) shown_ = *r.frame;
    paint(*r.frame, *phase, r.index);
  }
  lastRefresh_ = r.index;
}

void WebFront::paint(const pc::VideoFrame& frame, pixels::BlinkPhase phase, std::int64_t refresh) {
  pixels::paintFrame(frame, font_, phase, image_);
  toRgba(image_, rgba_);
  page_.showPicture(image_, rgba_, refresh);
}

std::optional<std::int64_t> WebFront::refreshWanted(std::int64_t from) {
  return schedule_.nextPhaseTurn(from);
}

void WebFront::postTyped(pc::KeyInbox& inbox) {
  for (const Typed& typed : typed_) {
    inbox.post(pacer_ != nullptr ? pacer_->machineTimeAt(typed.atMs) : inbox.now(), typed.key);
  }
  typed_.clear();
}

void WebFront::pollKeys(pc::KeyInbox& inbox) {
  postTyped(inbox);
}

void WebFront::flush() {
  // What was typed and not yet in the PC's buffer goes with the type-ahead.
  typed_.clear();
}

void WebFront::waitForKey(pc::KeyInbox& inbox, std::optional<std::int64_t> timeoutNs) {
  setState(ShowState::kWaitingForKey, machine_.now());
  // Fixed once, so an early wake does not lengthen the wait: 2,500,000 ns is 2.5 ms from now.
  // Without a time-out the 0 is not read.
  const double until = timeoutNs ? page_.nowMs() + static_cast<double>(*timeoutNs) / 1e6 : 0;
  while (typed_.empty()) {
    if (!timeoutNs) {
      page_.sleep(-1, true);
      continue;
    }
    const double left = until - page_.nowMs();
    if (left <= 0) {
      if (pacer_ != nullptr) pacer_->waitEndedAtDeadline();
      break;
    }
    page_.sleep(left, true);
  }
  postTyped(inbox);
}

void WebFront::keyEntered(pc::Clocks at, pc::Keystroke key) {
  page_.keyEntered(at, key);
  if (state_ == ShowState::kWaitingForKey) setState(ShowState::kRunning, at);
}

KeyMeaning::Kind WebFront::keyDown(std::string_view code, char32_t typed, std::uint8_t modifiers) {
  const KeyMeaning meaning = meaningOfKey(code, typed, modifiers);
  if (meaning.kind == KeyMeaning::Kind::kKeystroke && state_ != ShowState::kEnded) {
    typed_.push_back({meaning.key, page_.nowMs()});
  }
  return meaning.kind;
}

void WebFront::tapped() {
  // The empty-queue test keeps a second tap, made before the machine has taken the first, from
  // adding another Enter.
  if (state_ == ShowState::kWaitingForKey && typed_.empty()) {
    typed_.push_back({kEnter, page_.nowMs()});
  }
}

void WebFront::showEnded() {
  typed_.clear();
  setState(ShowState::kEnded, machine_.now());
  if (const auto phase = schedule_.atEnd()) paint(shown_, *phase, lastRefresh_);
}

void WebFront::setState(ShowState state, pc::Clocks at) {
  if (state == state_) return;
  state_ = state;
  page_.stateChanged(state, at);
}

}  // namespace front::web
