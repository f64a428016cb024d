// The programs' command lines, on CLI11: one way to name a program, print
// its help and version, and say a bad command line; and the settings the
// programs share, each added by one function here, its value read by the
// one grammar in run/setting_grammar.h. A bad value is said as
// "--at: 'noon' is not a time of day of the form HH:MM:SS.hh".
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pixels/monitor_picture.h"
#include "platform/pc.h"
#include "run/setting_grammar.h"
#include "speaker/speaker_model.h"

namespace run {

// A program's command line: its name as started, its version, its usage
// (what follows the name on the usage line) and what it is (the help's
// first words after the name). -h and --help print the help to standard
// output, --version the name and version.
class CommandLine {
 public:
  CommandLine(const std::string& program, const std::string& version, std::string usage,
              const std::string& description);

  CLI::App& app() { return app_; }

  // "usage: PROGRAM USAGE" and a line break.
  std::string usage() const;

  // How a program says a problem: "program: message", as one safe line.
  using Say = void (*)(const char* program, std::string_view message);
  enum class OnError : std::uint8_t { kOneLine, kOneLineAndUsage };

  // Reads the command line into the options' variables. Returns nothing
  // when the program is to go on; the status to end with at once when it
  // is not: 0 for --help or --version (printed), 2 for a bad command line
  // (said through `say`, then with kOneLineAndUsage the usage on standard
  // error). An option that takes a value given as --name= has the empty
  // value, which its check then judges, rather than the next argument.
  std::optional<int> parse(int argc, const char* const* argv, Say say, OnError onError);

 private:
  std::string usage_;
  CLI::App app_;
};

// --at TIME: the time of day the PC is switched on at, in hundredths.
CLI::Option* addTimeOfDay(CLI::App& app, std::uint32_t& hundredths);
// --key-after SECONDS: the wait from the prompt to the key, in timer clocks.
CLI::Option* addKeyAfter(CLI::App& app, pc::Clocks& clocks);
// --start-mode MODE: the BIOS text mode the PC starts in.
CLI::Option* addStartMode(CLI::App& app, std::uint8_t& mode);
// --speaker SOUND: the sound the speaker's tones make.
CLI::Option* addSpeaker(CLI::App& app, speaker::SpeakerOutput& output);
// --look LOOK: how the picture at 4:3 is drawn, sharp or crt.
CLI::Option* addLook(CLI::App& app, pixels::Look& look);
// --pixels HOW: whether the terminal's show is drawn in pixels; also read
// from INTRO_PIXELS (empty: unset) when the option is not given, a bad value
// of it then a bad command line that names it.
CLI::Option* addPixels(CLI::App& app, PixelsChoice& choice);
// --replay FILE: the input log of a run to play again.
CLI::Option* addReplay(CLI::App& app, std::string& path);
// --input-log FILE: where the run's start and keystrokes are written; an
// empty name is a bad command line. The last one given counts.
CLI::Option* addInputLog(CLI::App& app, std::string& path);

// --mute: the show with the speaker's sound off (the sound device is not
// opened; everything else as it was).
CLI::Option* addMute(CLI::App& app, bool& muted);

// Where the show plays: as the way it was started says, or as --window or
// --terminal chose.
enum class Front : std::uint8_t { kAsStarted, kTerminal, kWindow };
// --window and --terminal; the last one given counts.
void addFrontChoice(CLI::App& app, Front& front);
// --window alone, for the window's own program, which plays nowhere else:
// taken, and nothing more, so that a command line for intro --window does
// here too.
CLI::Option* addWindowOnly(CLI::App& app);

}  // namespace run
