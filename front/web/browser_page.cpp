#include "front/web/browser_page.h"

#include <emscripten/emscripten.h>

#include <array>
#include <string_view>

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
void intro_announce(int kind, const char* text);
void intro_run_starting(double startMicroseconds, int startBiosMode);
}

namespace front::web {

namespace {

WebFront* runningFront = nullptr;
BrowserPage* thePage = nullptr;

}  // namespace

BrowserPage::BrowserPage(pixels::Look look) : canvas_(look) {
  thePage = this;
}

BrowserPage::~BrowserPage() {
  if (thePage == this) thePage = nullptr;
}

double BrowserPage::nowMs() {
  return emscripten_get_now();
}

void BrowserPage::sleep(double ms, bool untilInput) {
  intro_sleep(ms, untilInput ? 1 : 0);
}

void BrowserPage::showPicture(const pixels::IndexedImage& image, std::span<const std::uint8_t> rgba,
                              std::int64_t refresh) {
  if (rgba.size() <
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return;
  }
  canvas_.setPicture(image);
  intro_show_picture(rgba.data(), image.width, image.height, static_cast<double>(refresh));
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

void BrowserPage::announce(const text::Announcement& a) {
  intro_announce(static_cast<int>(a.kind), text::spokenText(a).c_str());
}

void BrowserPage::runStarting(std::int64_t startMicroseconds, std::uint8_t startBiosMode) {
  intro_run_starting(static_cast<double>(startMicroseconds), startBiosMode);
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

// The canvas of width x height device pixels drawn: the last picture at
// 4:3 in the page's look, 4 bytes a pixel (R, G, B, 255) for putImageData as
// it is; null before the first picture. The line about crt drawn sharp is
// said on the page the first time it is.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* intro_draw(int width, int height) {
  if (front::web::thePage == nullptr) return nullptr;
  front::web::CanvasPicture& canvas = front::web::thePage->canvas();
  const std::span<const std::uint8_t> rgba = canvas.draw(width, height);
  if (const auto notice = canvas.takeFallbackNotice()) front::web::thePage->notice(*notice);
  return rgba.empty() ? nullptr : rgba.data();
}

}  // extern "C"
