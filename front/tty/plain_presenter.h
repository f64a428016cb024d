// The show for a screen reader on a terminal (--plain): what the text
// mirror (front/text) tells, as lines, and nothing else. Each text is a line
// when it first appears (the title once, the prompt, the credits page as its
// lines, the farewell line), and the speaker's bursts are caption lines
// when they start and stop. No cursor movement, no colour, no escape byte:
// the session is plain (see TerminalSession::setPlain).
//
// Lines told while the show is out of the foreground (in the background,
// or stopped and given back to the shell) wait and come, in order, at the
// first refresh back in it.
//
// The machine's refreshes and port writes come on its own thread. What the
// mirror says of the speaker between two refreshes is written after what
// the second refresh shows, so that the credits page comes before the burst
// that starts with it. When the sounding speaker falls silent the screen is
// also read as video memory holds it then: the show's farewell line comes right before
// its end, which in mode 3 blanks the screen before any refresh could show
// it.
#pragma once

#include <string>
#include <vector>

#include "front/text/text_mirror.h"
#include "front/tty/terminal_session.h"
#include "platform/machine/machine.h"

namespace front::tty {

class PlainPresenter final : public pc::RefreshListener, public pc::PortListener {
 public:
  PlainPresenter(TerminalSession& session, const pc::VideoBoard& video);

  void refresh(const pc::Refresh& r) override;
  void portWrite(const pc::PortWrite& w) override;
  // The show has ended at `at`: the rest is told (a burst's end).
  void finish(pc::Clocks at);

  // The lines of an announcement as the terminal gets them (CR LF after
  // each).
  static std::string linesOf(const std::vector<text::Announcement>& told);

 private:
  void write(const std::vector<text::Announcement>& told);

  TerminalSession& session_;
  const pc::VideoBoard& video_;
  text::TextMirror mirror_;
  pc::SpeakerPorts ports_;
  std::vector<text::Announcement> heard_;  // captions waiting for the next refresh
  std::string unsent_;  // lines told while out of the foreground, to come when back
  bool sounding_ = false;
  std::uint64_t peeks_ = 0;
  bool broken_ = false;  // the terminal refused a write
};

}  // namespace front::tty
