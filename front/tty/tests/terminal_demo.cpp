// Shows a screen like the show's last animation frame with its prompt on
// the host PC's terminal, reads one key through the BIOS keyboard, shows a
// page that names the key, and ends. After the terminal is given back it
// prints the keystroke ("key SS CC", hexadecimal) on standard output.
//
//   terminal_demo [--delay-ms N] [--linger-ms N] [--frames N]
//     --delay-ms   wait before reading the key (keys typed meanwhile wait)
//     --linger-ms  keep the key page on screen before ending
//     --frames     play N animation frames (0.1 s apart) before the prompt
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "front/tty/presenter.h"
#include "front/tty/terminal_session.h"
#include "front/tty/tty_handles.h"
#include "front/tty/tty_keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/steady_pacer.h"

namespace {

using front::tty::Presenter;
using front::tty::TerminalSession;
using front::tty::TtyHandles;
using front::tty::TtyKeys;

void put(pc::MachineMemory& memory, int row, int column, std::string_view text,
         std::uint8_t attribute) {
  for (const char c : text) {
    const auto offset = static_cast<std::uint16_t>((row * 80 + column) * 2);
    memory.write(pc::seg::kColourText, offset, static_cast<std::uint8_t>(c));
    memory.write(pc::seg::kColourText, static_cast<std::uint16_t>(offset + 1), attribute);
    ++column;
  }
}

void clear(pc::MachineMemory& memory, std::uint8_t attribute) {
  for (int row = 0; row < 25; ++row) put(memory, row, 0, std::string(80, ' '), attribute);
}

void drawFrame(pc::MachineMemory& memory, int x) {
  clear(memory, 0x0E);
  put(memory, x - 1, x - 1, "DJ TYRN HARDCORE RECORDS", 0x09);
  put(memory, x, x, "http://www.example-label.invalid/", 0x02);
  put(memory, x + 1, x + 1, "mail@example.inv", 0x0E);
}

int option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int delayMs = option(argc, argv, "--delay-ms", 0);
  const int lingerMs = option(argc, argv, "--linger-ms", 0);
  const int frames = option(argc, argv, "--frames", 0);

  TerminalSession session;
  TtyHandles handles(session);
  session.enter();
  session.setSignalKeys(false);  // Ctrl-C and Ctrl-Z are keys
  pc::SteadyPacer pacer;
  pc::Machine machine(pc::MachineOptions{}, handles);
  machine.setPacer(&pacer);
  Presenter presenter(session);
  machine.addRefreshListener(&presenter);
  pc::MachineMemory& memory = machine.memory();
  pc::VideoBoard& board = machine.video();
  pc::Cpu& cpu = machine.pc().cpu;
  // Time passes as the machine lets it: the screen is shown at its refreshes.
  const auto pause = [&](int ms) {
    machine.publishScreen();
    machine.advanceTo(cpu.now() + pc::kTimerInputHz * ms / 1000);
  };

  board.setVideoMode(2);
  board.setCursorShape(0x27, 0x07);
  for (int x = 1; x <= frames; ++x) {
    drawFrame(memory, x);
    pause(100);
  }
  drawFrame(memory, 19);
  put(memory, 22, 0, "Press a key...", 0x0F);
  put(memory, 24, 0, "\x01\x03\x0E\xB0\xB1\xB2\xDB\x7F", 0x8C);  // blinking glyphs
  pause(delayMs);

  TtyKeys keys(session);
  machine.setKeySource(&keys);
  pc::Keystroke key{};
  try {
    key = machine.pc().keyboard.takeKeystroke(true);
  } catch (const pc::ProcessEnded&) {
    session.restore();
    std::puts("no key");
    return 0;
  }

  char line[40];
  std::snprintf(line, sizeof line, "Key %02X %02X", key.scan, key.character);
  clear(memory, 0x0F);
  put(memory, 0, 0, line, 0x0F);
  pause(lingerMs);
  machine.finish();

  session.restore();
  std::printf("key %02X %02X\n", key.scan, key.character);
  return 0;
}
