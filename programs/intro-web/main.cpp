// The show on a web page: the program of intro-web.js and intro-web.wasm.
// The page (web/index.html) hands it the settings of its address as
// arguments (front/web/page_settings.h); it plays the show, and plays it
// again each time the page's "Play again" is pressed.
#include <string_view>
#include <vector>

#include "front/web/browser_page.h"
#include "front/web/page_settings.h"
#include "front/web/page_show.h"
#include "pixels/embedded_font.h"
#include "pixels/font.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const front::web::PageSettings settings = front::web::parsePageSettings(arguments);
  front::web::BrowserPage page(settings.look.value_or(pixels::Look::kSharp));
  for (const std::string& line : settings.problems) page.notice(line);
  const pixels::Font font = pixels::Font::fromPsf1(pixels::embeddedFontFile());
  while (true) {
    front::web::PageShowOptions options;
    options.startMicroseconds =
        settings.startMicroseconds.value_or(page.localMicrosecondsSinceMidnight());
    options.keyAfterPrompt = settings.keyAfterPrompt;
    options.startBiosMode = settings.startBiosMode.value_or(3);
    options.frontChanged = &front::web::BrowserPage::setFront;
    page.runStarting(options.startMicroseconds, options.startBiosMode);
    front::web::runShowOnPage(page, font, options);
    page.waitForPlayAgain();
  }
}
