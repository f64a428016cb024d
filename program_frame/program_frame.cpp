#include "program_frame/program_frame.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/run_error.h"

namespace program_frame {

namespace {

constexpr std::string_view kModuleName = "INTRO   ";  // eight characters
constexpr pc::DosVersion kLowestDos{2, 10};

// The vectors of the arithmetic support.
constexpr std::uint8_t kFirstArithmeticVector = 0x34;
constexpr std::uint8_t kArithmeticVectors = 12;  // 34h to 3Dh
constexpr std::uint8_t kNmi = 0x02;
constexpr std::uint8_t kBreakExit = 0x23;
constexpr std::uint8_t kDivideError = 0x00;
constexpr std::uint8_t kOverflowTrap = 0x04;
constexpr std::uint8_t kCriticalError = 0x24;

// Error numbers the traps turn into. The show's report table has no
// message for a division by zero or a device error, so they are reported
// as unprintable errors.
constexpr std::uint16_t kDivisionByZero = 11;
constexpr std::uint16_t kDeviceError = 57;

void arithmeticService(void*) {
  // The coprocessor does the arithmetic; the emulator's entry points are
  // never reached.
}

struct TrapContext {
  std::uint16_t code;
};
TrapContext divideTrap{kDivisionByZero};
TrapContext overflowTrap{static_cast<std::uint16_t>(common::ErrorCode::kOverflow)};
TrapContext criticalTrap{kDeviceError};

// A trap becomes a run-time error of the running program.
void trapHandler(void* context) {
  throw common::RunError(static_cast<common::ErrorCode>(static_cast<TrapContext*>(context)->code));
}

}  // namespace

std::string reportMessage(std::uint16_t code) {
  switch (code) {
    case kErrorOutOfStack:
      return "Out of stack space";
    case kErrorDosVersion:
      return "Requires DOS 2.10 or later";
    case kErrorNoDataMemory:
      return "Out of memory";
    default:
      return std::string(common::errorMessage(code));
  }
}

std::string callAddress(const common::CallSite& where) {
  // The segment is a 16-bit FNV-1a hash of the source file's name, so each
  // file has its own; the offset is the line.
  std::string_view file = where.file;
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;
  for (const char c : file) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  const auto segment = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, where.line & 0xFFFF);
  return text;
}

ProgramFrame::ProgramFrame(pc::Pc& pc, FrameOptions options)
    : pc_(pc),
      options_(options),
      screen_(pc),
      keyboard_(pc),
      tones_(pc),
      intro_(intro::Services{screen_, keyboard_, random_, tones_, pc.dos, pc.cpu, *this}) {
  keyboard_.setOnEndOfInput([this] { endProgram(); });
}

void ProgramFrame::run() {
  try {
    startUp();
    intro_.mainRoutine();
  } catch (const common::RunError& error) {
    reportError(error.code(), ReportForm::kFull, error.where());
  }
  std::abort();  // the show ends through endProgram, never by returning
}

void ProgramFrame::startUp() {
  pc::Cpu& cpu = pc_.cpu;
  pc::Dos& dos = pc_.dos;

  // 1. DOS 1 cannot run the program: end at once, without a word.
  const pc::DosVersion version = dos.version();
  if (version.major < 2) dos.terminate(0);

  // 2. Memory: the data group keeps up to 64 KB; the rest goes back to DOS.
  //    The stand-in has nothing to give back.

  // 3. The module's variables are zero, its texts empty.
  intro_.reset();

  // 4. Arithmetic: round to nearest, ties to even, the rounding that the
  //    show's intermediates and singles are defined with (common/real.h).
  std::fesetround(FE_TONEAREST);
  savedDivideBeforeArithmetic_ = cpu.vector(kDivideError);
  for (std::uint8_t i = 0; i < kArithmeticVectors; ++i) {
    const auto number = static_cast<std::uint8_t>(kFirstArithmeticVector + i);
    savedArithmetic_[i] = cpu.vector(number);
    cpu.setVector(number, pc::InterruptHandler{&arithmeticService, nullptr});
  }
  savedNmi_ = cpu.vector(kNmi);
  savedBreakExit_ = cpu.vector(kBreakExit);
  cpu.setVector(kNmi, pc::InterruptHandler{&arithmeticService, nullptr});
  cpu.setVector(kBreakExit, pc::InterruptHandler{&arithmeticService, nullptr});
  cpu.setVector(kDivideError, pc::InterruptHandler{&trapHandler, &divideTrap});
  arithmeticTaken_ = true;

  // 5. The DOS version the program needs.
  if (version.major < kLowestDos.major ||
      (version.major == kLowestDos.major && version.minor < kLowestDos.minor)) {
    reportError(kErrorDosVersion, ReportForm::kShort);
  }

  // 6. Divide errors, overflow traps and critical errors become run-time errors.
  savedDivide_ = cpu.vector(kDivideError);
  savedOverflow_ = cpu.vector(kOverflowTrap);
  savedCritical_ = cpu.vector(kCriticalError);
  cpu.setVector(kDivideError, pc::InterruptHandler{&trapHandler, &divideTrap});
  cpu.setVector(kOverflowTrap, pc::InterruptHandler{&trapHandler, &overflowTrap});
  cpu.setVector(kCriticalError, pc::InterruptHandler{&trapHandler, &criticalTrap});
  trapsTaken_ = true;

  // 7. The keyboard.
  keyboard_.detectKeyboard();

  // 8. The keyboard and timer vectors are kept in EFh and F0h; the tone
  //    player relies on F0h holding the timer handler from before the start.
  savedKeyboardCopy_ = cpu.vector(pc::vec::kKeyboardCopy);
  savedTimerCopy_ = cpu.vector(pc::vec::kSavedTimer);
  savedUserTick_ = cpu.vector(pc::vec::kUserTick);
  cpu.setVector(pc::vec::kKeyboardCopy, cpu.vector(pc::vec::kKeyboard));
  cpu.setVector(pc::vec::kSavedTimer, cpu.vector(pc::vec::kTimer));
  timerVectorsTaken_ = true;
  screen_.openTextScreen();

  // 9. The data group must hold the data and the stack.
  if (options_.dataGroupBytes < options_.dataGroupNeeded) {
    reportError(kErrorNoDataMemory, ReportForm::kShort);
  }

  // 10. Is standard input, is standard output the console? Then DOS's
  //     Ctrl-C checking goes off: Ctrl-C and Ctrl-Break are plain keys.
  keyboard_.detectConsole();
  screen_.detectConsole();
  inputRedirected_ = keyboard_.inputRedirected();
  outputRedirected_ = screen_.outputRedirected();
  consoleDetected_ = true;
  savedCtrlC_ = dos.ctrlCChecking();
  dos.setCtrlCChecking(false);
  ctrlCTaken_ = true;

  // 11, 12. The tone generator, silent.
  tones_.openToneGenerator();
  tones_.stopTones();

  // 13. Room on the stack for the module's frame.
  if (options_.stackBytes < options_.stackNeeded) {
    reportError(kErrorOutOfStack, ReportForm::kFull);
  }
}

void ProgramFrame::endProgram() {
  shutdown(ReportForm::kFull, false);
}

void ProgramFrame::writeConsole(std::string_view text) {
  for (const char c : text) pc_.dos.directConsoleOutput(static_cast<std::uint8_t>(c));
}

bool ProgramFrame::consoleRedirected() {
  if (!consoleDetected_) {
    const auto isConsole = [this](std::uint16_t handle, std::uint16_t bit) {
      const std::uint16_t info = pc_.dos.deviceInformation(handle);
      return (info & pc::devinfo::kIsDevice) != 0 && (info & bit) != 0;
    };
    inputRedirected_ = !isConsole(pc::kStdin, pc::devinfo::kConsoleInput);
    outputRedirected_ = !isConsole(pc::kStdout, pc::devinfo::kConsoleOutput);
    consoleDetected_ = true;
  }
  return inputRedirected_ || outputRedirected_;
}

void ProgramFrame::reportError(std::uint16_t code, ReportForm form, const common::CallSite& where) {
  if (shuttingDown_) {
    pc_.dos.terminate(0);  // an error inside the shutdown: just end
  }
  writeConsole("\r\n");
  writeConsole(reportMessage(code));
  if (form == ReportForm::kFull) {
    writeConsole(" in ");
    writeConsole("module ");
    writeConsole(kModuleName);
    writeConsole(" at address ");
    writeConsole(callAddress(where));
  }
  writeConsole("\r\n");
  shutdown(form, true);
}

void ProgramFrame::shutdown(ReportForm form, bool afterError) {
  pc::Cpu& cpu = pc_.cpu;
  pc::Dos& dos = pc_.dos;
  shuttingDown_ = true;
  const bool fullShutdown = form == ReportForm::kFull;
  try {
    // 1. No files are open.
    // 2. The speaker falls silent at once, whatever is still queued.
    if (fullShutdown) tones_.closeToneGenerator();

    // 3. After an error: wait for a key, unless input or output is redirected.
    if (fullShutdown && afterError && !consoleRedirected()) {
      writeConsole("\r\nHit any key to return to system");
      for (int outer = 0; outer < 200; ++outer) {
        for (int inner = 0; inner < 1000; ++inner) cpu.emptyLoopPass();
      }
      dos.flushAndWaitForKey();
      writeConsole("\r\n");
    }

    // 4. The screen mode the program found.
    if (fullShutdown) screen_.restoreTextScreen();

    // 5. The vectors taken over at start-up, with the timer held off while
    //    the timer's are swapped; DOS's Ctrl-C checking as it was. After a
    //    short-form error only what start-up had taken by then is given back.
    if (timerVectorsTaken_) {
      const bool enabled = cpu.interruptsEnabled();
      cpu.disableInterrupts();
      cpu.setVector(pc::vec::kKeyboard, cpu.vector(pc::vec::kKeyboardCopy));
      cpu.setVector(pc::vec::kKeyboardCopy, savedKeyboardCopy_);
      cpu.setVector(pc::vec::kSavedTimer, savedTimerCopy_);
      cpu.setVector(pc::vec::kUserTick, savedUserTick_);
      if (enabled) cpu.enableInterrupts();
      timerVectorsTaken_ = false;
    }
    if (ctrlCTaken_) {
      dos.setCtrlCChecking(savedCtrlC_);
      ctrlCTaken_ = false;
    }
    if (trapsTaken_) {
      cpu.setVector(kDivideError, savedDivide_);
      cpu.setVector(kOverflowTrap, savedOverflow_);
      cpu.setVector(kCriticalError, savedCritical_);
      trapsTaken_ = false;
    }
  } catch (const common::RunError&) {
    // Nothing is reported twice; what is left is put back below.
  }

  // 6. The arithmetic support's vectors, and vector 00h as it was before.
  if (arithmeticTaken_) {
    for (std::uint8_t i = 0; i < kArithmeticVectors; ++i) {
      cpu.setVector(static_cast<std::uint8_t>(kFirstArithmeticVector + i), savedArithmetic_[i]);
    }
    cpu.setVector(kNmi, savedNmi_);
    cpu.setVector(kBreakExit, savedBreakExit_);
    cpu.setVector(kDivideError, savedDivideBeforeArithmetic_);
    arithmeticTaken_ = false;
  }

  // 7. The end, with exit status 0.
  dos.terminate(0);
  std::abort();  // terminate does not come back
}

}  // namespace program_frame
