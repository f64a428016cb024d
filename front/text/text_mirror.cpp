/*
 * Turns video frames and speaker port writes into timed announcements: text newly on the screen,
 * and the start and stop of sound. Refreshes compare row texts with those kept from the last
 * distinct frame, while port writes drive a small state machine of sounding, burst and quiet time.
 * Both paths, like advance, first let time close a burst that has been quiet long enough, so calls
 * belong in time order, with finish last.
 */
#include "front/text/text_mirror.h"

#include <algorithm>
#include <utility>

#include "front/keys/cp437.h"

namespace front::text {

namespace {

bool isBlank(std::uint8_t code) {
  return code == 0x00 || code == 0x20;
}

// One row's text without the blanks around it, as UTF-8; empty for a blank row.
std::string rowText(const pc::VideoFrame& frame, int row) {
  // The text is the half-open range from first to end; in a blank row the two meet and the loop
  // adds nothing.
  int first = 0;
  int end = frame.columns;
  while (first < end && isBlank(frame.cell(row, first).character)) ++first;
  while (end > first && isBlank(frame.cell(row, end - 1).character)) --end;
  std::string text;
  for (int column = first; column < end; ++column) {
    text += front::keys::cp437ToUtf8(frame.cell(row, column).character);
  }
  return text;
}

Announcement caption(Announcement::Kind kind, pc::Clocks at) {
  return {kind,
          at,
          {std::string(kind == Announcement::Kind::soundStarted ? kSoundStartedCaption
                                                                : kSoundStoppedCaption)}};
}

}  // namespace

std::string spokenText(const Announcement& a) {
  std::string text;
  for (std::size_t i = 0; i < a.lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += a.lines[i];
  }
  return text;
}

std::vector<Announcement> TextMirror::refresh(const pc::VideoFrame& frame) {
  std::vector<Announcement> out;
  // Done before the serial check, so that even a repeated frame moves time on and can end a burst.
  takeQuietStop(frame.at, out);
  if (seenFrame_ && frame.serial == lastSerial_) return out;
  seenFrame_ = true;
  lastSerial_ = frame.serial;

  const int rows = std::clamp(frame.rows, 0, pc::VideoFrame::kMaxRows);
  pc::VideoFrame bounded;  // only when the frame's size is out of range
  const pc::VideoFrame* f = &frame;
  if (rows != frame.rows || frame.columns < 0 || frame.columns > pc::VideoFrame::kMaxColumns) {
    bounded = frame;
    bounded.rows = rows;
    bounded.columns = std::clamp(frame.columns, 0, pc::VideoFrame::kMaxColumns);
    f = &bounded;
  }

  std::vector<std::string> texts(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) texts[static_cast<std::size_t>(row)] = rowText(*f, row);

  // A text is new when this frame has more rows showing it than the last one
  // had: moved texts match their old selves, wherever they stand.
  std::vector<std::string> previous = std::move(onScreen_);
  onScreen_.clear();
  for (const std::string& t : texts) {
    if (!t.empty()) onScreen_.push_back(t);
  }
  // The next refresh searches this list with equal_range, which needs it sorted; erasing single
  // entries there keeps the order.
  std::sort(onScreen_.begin(), onScreen_.end());

  std::vector<bool> isNew(texts.size(), false);
  for (std::size_t row = 0; row < texts.size(); ++row) {
    const std::string& t = texts[row];
    if (t.empty()) continue;
    const auto [from, to] = std::equal_range(previous.begin(), previous.end(), t);
    if (from != to) {
      // With one "A" before and two now, the upper row uses up the old entry and the lower one is
      // told as new.
      previous.erase(from);  // one old row accounts for one row now
    } else {
      isNew[row] = true;
    }
  }
  const auto first = std::find(isNew.begin(), isNew.end(), true);
  if (first == isNew.end()) return out;
  // The base of the reverse iterator is one past the last new row, so first to last is half-open.
  const auto last = std::find(isNew.rbegin(), isNew.rend(), true).base();

  Announcement a{Announcement::Kind::screenText, frame.at, {}};
  for (auto it = first; it != last; ++it) {
    const std::size_t row = static_cast<std::size_t>(it - isNew.begin());
    // New texts, and the blank rows between them; an old text between two
    // new ones is not read again.
    if (*it || texts[row].empty()) a.lines.push_back(texts[row]);
  }
  out.push_back(std::move(a));
  return out;
}

std::vector<Announcement> TextMirror::portWrite(const pc::PortWrite& write) {
  std::vector<Announcement> out;
  // Must come before the gate is handled: after a long quiet, the old burst's stop is told first
  // and this write can open a new one.
  takeQuietStop(write.at, out);
  const pc::SpeakerEvent e = ports_.decode(write);
  if (e.kind != pc::SpeakerEvent::Kind::gateWritten) return out;
  const bool sounds = e.gate.sounds();
  if (sounds == sounding_) return out;
  sounding_ = sounds;
  if (sounds) {
    // A pause shorter than kQuietGap leaves inBurst_ set, so sound that resumes gets no second
    // start caption.
    if (!inBurst_) out.push_back(caption(Announcement::Kind::soundStarted, write.at));
    inBurst_ = true;
  } else {
    quietSince_ = write.at;
  }
  return out;
}

std::vector<Announcement> TextMirror::advance(pc::Clocks now) {
  std::vector<Announcement> out;
  takeQuietStop(now, out);
  return out;
}

std::vector<Announcement> TextMirror::finish(pc::Clocks now) {
  std::vector<Announcement> out;
  if (inBurst_) {
    // A quiet still waiting for its gap is stamped with its start, not with the end.
    out.push_back(caption(Announcement::Kind::soundStopped, sounding_ ? now : quietSince_));
    inBurst_ = false;
    sounding_ = false;
  }
  return out;
}

void TextMirror::takeQuietStop(pc::Clocks now, std::vector<Announcement>& out) {
  // quietSince_ counts only in a burst that is not sounding. Quiet from 200 is told once now
  // reaches 200 + kQuietGap, stamped 200.
  if (inBurst_ && !sounding_ && now - quietSince_ >= kQuietGap) {
    out.push_back(caption(Announcement::Kind::soundStopped, quietSince_));
    inBurst_ = false;
  }
}

}  // namespace front::text
