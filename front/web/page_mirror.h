// The show in words on the page: the machine's refreshes and the speaker's
// port writes fed to the text mirror (front/text), and each announcement it
// gives handed to the page, for its live region and captions. The speaker's
// captions wait for the next refresh's texts: the port write that starts a
// burst comes before the refresh that shows the page written at the same
// moment, and a person reads the credits page, then hears its beeps.
#pragma once

#include <vector>

#include "front/text/text_mirror.h"
#include "front/web/page.h"
#include "platform/machine/machine.h"

namespace front::web {

class PageMirror final : public pc::RefreshListener, public pc::PortListener {
 public:
  explicit PageMirror(Page& page) : page_(page) {}

  void refresh(const pc::Refresh& r) override;
  void portWrite(const pc::PortWrite& w) override;
  // The show has ended at `now`: the stop caption of a burst still told.
  void finish(pc::Clocks now);

 private:
  void tell(const std::vector<text::Announcement>& some);

  Page& page_;
  text::TextMirror mirror_;
  std::vector<text::Announcement> held_;  // captions waiting for a refresh
};

}  // namespace front::web
