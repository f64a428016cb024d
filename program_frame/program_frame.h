// The program frame: what happens before the show starts and after it ends.
//
// Start-up checks the DOS version, sets up the arithmetic, takes over the
// interrupt vectors the program needs, and runs the start-up steps of the
// services in a fixed order before it calls the show. Every end, normal or
// not, goes through one shutdown, which silences the speaker before it puts
// back the screen and the vectors, and ends the process with status 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/run_error.h"
#include "console/keyboard_input.h"
#include "console/text_screen.h"
#include "intro/intro.h"
#include "platform/pc.h"
#include "services/random_source.h"
#include "services/tone_generator.h"

namespace program_frame {

// Sizes the start-up checks compare. The defaults are what the program has;
// a test may shrink them to see the checks fail.
struct FrameOptions {
  std::size_t dataGroupBytes = 0x10000;  // what the data group keeps (64 KB at most)
  std::size_t dataGroupNeeded = 0x4000;  // data of the module and the services, and the stack
  std::size_t stackBytes = 0x0800;
  std::size_t stackNeeded = 0x0100;  // the module's frame
};

// The report's two shapes: the full form names the module and the address.
enum class ReportForm { kFull, kShort };

// Error numbers of the frame's own reports.
inline constexpr std::uint16_t kErrorOutOfStack = 0xFF01;
inline constexpr std::uint16_t kErrorDosVersion = 0xFF02;
inline constexpr std::uint16_t kErrorNoDataMemory = 0xFF03;

// The message of a report: the run-time errors' messages and the frame's own.
std::string reportMessage(std::uint16_t code);

// The address shown in a full report: a segment naming the source file of
// the failing call and an offset naming its line, as SSSS:OOOO.
std::string callAddress(const common::CallSite& where);

class ProgramFrame final : public intro::ProgramEnd {
 public:
  explicit ProgramFrame(pc::Pc& pc, FrameOptions options = {});
  ProgramFrame(const ProgramFrame&) = delete;
  ProgramFrame& operator=(const ProgramFrame&) = delete;

  // The process entry: start-up, the show, the end. It never returns: the
  // end throws pc::ProcessEnded out of Dos::terminate.
  [[noreturn]] void run();

  [[noreturn]] void endProgram() override;
  [[noreturn]] void reportError(std::uint16_t code, ReportForm form,
                                const common::CallSite& where = common::CallSite::current());

  intro::Intro& show() { return intro_; }
  console::TextScreen& screen() { return screen_; }
  services::RandomSource& random() { return random_; }
  services::ToneGenerator& tones() { return tones_; }

 private:
  void startUp();
  [[noreturn]] void shutdown(ReportForm form, bool afterError);
  void writeConsole(std::string_view text);
  bool consoleRedirected();

  pc::Pc& pc_;
  FrameOptions options_;
  console::TextScreen screen_;
  console::KeyboardInput keyboard_;
  services::RandomSource random_;
  services::ToneGenerator tones_;
  intro::Intro intro_;

  // What start-up has taken over so far; the shutdown gives back just that.
  bool arithmeticTaken_ = false;
  bool trapsTaken_ = false;
  bool timerVectorsTaken_ = false;
  bool ctrlCTaken_ = false;
  bool consoleDetected_ = false;
  bool inputRedirected_ = false;
  bool outputRedirected_ = false;
  bool shuttingDown_ = false;

  pc::InterruptHandler savedArithmetic_[12]{};  // vectors 34h to 3Dh
  pc::InterruptHandler savedNmi_{}, savedBreakExit_{}, savedDivideBeforeArithmetic_{};
  pc::InterruptHandler savedDivide_{}, savedOverflow_{}, savedCritical_{};
  pc::InterruptHandler savedKeyboardCopy_{}, savedTimerCopy_{}, savedUserTick_{};
  bool savedCtrlC_ = false;
};

}  // namespace program_frame
