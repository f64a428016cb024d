#include "front/web/browser_page.h"

#include <emscripten/emscripten.h>

#include <array>
#include <string_view>

#include "pixels/aspect_scaling.h"

// The glue's side (web/library_intro.js). intro_sleep and
// intro_wait_for_play_again sleep through Asyncify.
extern "C" {
void intro_sleep(double ms, int untilInput);
void intro_wait_for_play_again();
void intro_show_picture(const std::uint8_t* rgba, int width, int height, double refresh);
double intro_audio_time();
void intro_play_samples(double when, const float* samples, int count, double first);
void intro_state_changed(int state, double at);
void intro_key_entered(double at, int scan, int character);
void intro_speaker_write(double at, int port, int value);
double intro_local_microseconds();
void intro_notice(const char* line);
}

namespace front::web {

namespace {

WebFront* runningFront = nullptr;

}  // namespace

double BrowserPage::nowMs() {
  return emscripten_get_now();
}

void BrowserPage::sleep(double ms, bool untilInput) {
  intro_sleep(ms, untilInput ? 1 : 0);
}

void BrowserPage::showPicture(std::span<const std::uint8_t> rgba, int width, int height,
                              std::int64_t refresh) {
  if (rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return;
  intro_show_picture(rgba.data(), width, height, static_cast<double>(refresh));
}

std::optional<double> BrowserPage::audioTime() {
  const double t = intro_audio_time();
  if (t < 0) return std::nullopt;
  return t;
}

void BrowserPage::playSamples(double when, std::span<const float> samples,
                              std::int64_t firstSample) {
  intro_play_samples(when, samples.data(), static_cast<int>(samples.size()),
                     static_cast<double>(firstSample));
}

void BrowserPage::stateChanged(ShowState state, pc::Clocks at) {
  intro_state_changed(static_cast<int>(state), static_cast<double>(at));
}

void BrowserPage::keyEntered(pc::Clocks at, pc::Keystroke key) {
  intro_key_entered(static_cast<double>(at), key.scan, key.character);
}

void BrowserPage::speakerWrite(const pc::PortWrite& w) {
  intro_speaker_write(static_cast<double>(w.at), w.port, w.value);
}

void BrowserPage::waitForPlayAgain() {
  intro_wait_for_play_again();
}

std::int64_t BrowserPage::localMicrosecondsSinceMidnight() {
  return static_cast<std::int64_t>(intro_local_microseconds());
}

void BrowserPage::notice(const std::string& line) {
  intro_notice(line.c_str());
}

void BrowserPage::setFront(WebFront* front) {
  runningFront = front;
}

}  // namespace front::web

// --- Called by the page's event handlers --------------------------------------

extern "C" {

// Where the page puts a key's KeyboardEvent.code (ASCII, ending in 0)
// before it calls intro_key_down: calls the page makes while the program
// sleeps cannot take strings through the runtime's stack helpers.
EMSCRIPTEN_KEEPALIVE char* intro_key_code_buffer() {
  static char code[64];
  return code;
}

// A key pressed: its code in intro_key_code_buffer(), `typed` the one code
// point of KeyboardEvent.key (0 for a named key), `modifiers` the bits of
// dom_keys.h. Answers 1 for a key of the show's (the page keeps the browser
// from acting on it), 2 for the page's own key (the whole screen), 0 for
// the others.
EMSCRIPTEN_KEEPALIVE int intro_key_down(int typed, int modifiers) {
  using front::web::KeyMeaning;
  const std::string_view code = intro_key_code_buffer();
  const auto bits = static_cast<std::uint8_t>(modifiers);
  const auto character = static_cast<char32_t>(typed);
  const KeyMeaning::Kind kind = front::web::runningFront != nullptr
                                    ? front::web::runningFront->keyDown(code, character, bits)
                                    : front::web::meaningOfKey(code, character, bits).kind;
  if (kind == KeyMeaning::Kind::kFullScreen) return 2;
  const bool showRuns = front::web::runningFront != nullptr &&
                        front::web::runningFront->state() != front::web::ShowState::kEnded;
  return kind == KeyMeaning::Kind::kKeystroke && showRuns ? 1 : 0;
}

// A click or a tap on the picture.
EMSCRIPTEN_KEEPALIVE void intro_tap() {
  if (front::web::runningFront != nullptr) front::web::runningFront->tapped();
}

// The plan of pixels/aspect_scaling.h for a canvas of width x height pixels:
// the whole-number scale, the scaled picture's size, and the rectangle it
// is stretched to (x, y, width, height).
EMSCRIPTEN_KEEPALIVE const int* intro_plan(int sourceWidth, int sourceHeight, int width,
                                           int height) {
  static std::array<int, 7> plan{};
  const pixels::ScalePlan p = pixels::planScaling(sourceWidth, sourceHeight, width, height);
  plan = {p.integerScale,  p.scaledWidth,       p.scaledHeight,      p.destination.x,
          p.destination.y, p.destination.width, p.destination.height};
  return plan.data();
}

}  // extern "C"
