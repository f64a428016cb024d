/*
 * Feeds refreshes and port writes to the text mirror and passes its announcements to the page,
 * holding those from port writes until a refresh or the end.
 */
#include "front/web/page_mirror.h"

namespace front::web {

void PageMirror::refresh(const pc::Refresh& r) {
  // The mirror's clock moves on before the frame is read, but what that step gives is told last,
  // after the frame's texts and the held captions.
  const std::vector<text::Announcement> quiet = mirror_.advance(r.at);
  if (r.frame != nullptr) tell(mirror_.refresh(*r.frame));
  tell(held_);
  held_.clear();
  tell(quiet);
}

void PageMirror::portWrite(const pc::PortWrite& w) {
  const std::vector<text::Announcement> some = mirror_.portWrite(w);
  held_.insert(held_.end(), some.begin(), some.end());
}

void PageMirror::finish(pc::Clocks now) {
  tell(held_);
  held_.clear();
  tell(mirror_.finish(now));
}

void PageMirror::tell(const std::vector<text::Announcement>& some) {
  for (const text::Announcement& a : some) page_.announce(a);
}

}  // namespace front::web
