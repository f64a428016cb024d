#include "front/web/page_mirror.h"

namespace front::web {

void PageMirror::refresh(const pc::Refresh& r) {
  tell(mirror_.advance(r.at));
  if (r.frame != nullptr) tell(mirror_.refresh(*r.frame));
}

void PageMirror::portWrite(const pc::PortWrite& w) {
  tell(mirror_.portWrite(w));
}

void PageMirror::finish(pc::Clocks now) {
  tell(mirror_.finish(now));
}

void PageMirror::tell(const std::vector<text::Announcement>& some) {
  for (const text::Announcement& a : some) page_.announce(a);
}

}  // namespace front::web
