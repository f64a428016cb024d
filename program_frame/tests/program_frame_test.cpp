/*
 * Runs the program frame from start-up through the show to shutdown on a simulated PC, then checks
 * what is left behind. ProgramRun builds the machine and the frame, notes the interrupt vectors,
 * and turns the exception that ends the process into an exit status. Keys and the fault hook must
 * be set before run(), and each ProgramRun serves one run, since the frame never clears its
 * shutting-down flag. Every end gives status 0, so the tests tell ends apart by console text,
 * speaker, vectors and random draws.
 */
#include "program_frame/program_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>

#include "common/run_error.h"
#include "platform/sim/sim_pc.h"

namespace program_frame {
namespace {

using pc::Keystroke;
using pc::sim::SimOptions;
using pc::sim::SimPc;

constexpr Keystroke kEnter{0x1C, 0x0D};

struct ProgramRun {
  // The vectors are noted after the frame is constructed but before it runs, so a difference found
  // later comes from the run itself.
  explicit ProgramRun(SimOptions options = {}, FrameOptions frameOptions = {})
      : sim(options), frame(sim.pc(), frameOptions) {
    before08 = sim.pc().cpu.vector(pc::vec::kTimer);
    before09 = sim.pc().cpu.vector(pc::vec::kKeyboard);
    for (int v = 0; v < 256; ++v)
      vectorsBefore[v] = sim.pc().cpu.vector(static_cast<std::uint8_t>(v));
  }
  // The frame's run() never returns normally, so the status arrives in ProcessEnded. An exception
  // of another type passes through to the test framework and fails the test.
  std::optional<int> run() {
    try {
      frame.run();
    } catch (const pc::ProcessEnded& ended) {
      return ended.status;
    }
    return std::nullopt;
  }
  // Compares all 256 vectors, not just those the frame saves, so a vector changed by a service and
  // left behind is caught too.
  bool vectorsAsBefore() {
    for (int v = 0; v < 256; ++v) {
      if (sim.pc().cpu.vector(static_cast<std::uint8_t>(v)) != vectorsBefore[v]) return false;
    }
    return true;
  }
  // Must stay declared before frame: members are built in this order, and the frame keeps a
  // reference to this machine's Pc.
  SimPc sim;
  ProgramFrame frame;
  pc::InterruptHandler before08, before09;
  pc::InterruptHandler vectorsBefore[256];
};

bool portWritten(const SimPc& sim, std::uint16_t port) {
  for (const pc::PortWrite& w : sim.portWrites()) {
    if (w.port == port) return true;
  }
  return false;
}

// A fault raised at the first moment the tone burst waits, with tones
// queued and sounding: the simulated PC's frame hook throws it into the show.
void injectErrorDuringTheToneBurst(SimPc& sim, common::ErrorCode code, bool* raised = nullptr) {
  // Shared with the hook because the hook outlives this call. It is set before the throw, so a
  // frame shown during the shutdown cannot raise the fault a second time.
  auto done = std::make_shared<bool>(false);
  sim.onFrame = [&sim, code, raised, done](const pc::VideoFrame& f) {
    // Speaker port bits 0 and 1 must both be set: the timer's gate and the speaker's data line,
    // which together mean a tone is sounding.
    if (!*done && f.cell(0, 0).character == 'C' && (sim.speakerPort() & 0x03) == 0x03) {
      *done = true;
      if (raised != nullptr) *raised = true;
      throw common::RunError(code);
    }
  };
}

TEST(ProgramFrame, NormalEndRestoresEverythingAndLeavesTypeAheadForDos) {
  ProgramRun run;
  const bool ctrlCBefore = run.sim.ctrlCCheckingOn();
  // Types 'a', 'b' and 'c' one clock apart. The show takes one key and the shutdown after a normal
  // end flushes nothing, so two are still waiting below.
  for (int i = 0; i < 3; ++i) {
    run.sim.scriptKey(pc::kTimerInputHz / 2 + i,
                      Keystroke{0x1E, static_cast<std::uint8_t>('a' + i)});
  }
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(run.vectorsAsBefore());
  EXPECT_EQ(run.sim.ctrlCCheckingOn(), ctrlCBefore);
  EXPECT_EQ(run.sim.speakerPort() & 0x03, 0);
  EXPECT_EQ(run.sim.timerCount(), 0);  // 65536
  EXPECT_EQ(run.sim.keysWaiting(), 2u);
  EXPECT_EQ(run.sim.blocksAllocated(), 0u);
  EXPECT_EQ(run.frame.random().valuesDrawn(), 158u);
  EXPECT_EQ(run.frame.show().roundCounter, 80.0f);
  EXPECT_TRUE(run.sim.consoleBytes().empty());
}

TEST(ProgramFrame, CtrlCAndCtrlBreakAreOrdinaryKeys) {
  for (const Keystroke key : {Keystroke{0x2E, 0x03}, Keystroke{0x00, 0x00}}) {
    ProgramRun run;
    run.sim.scriptKey(1000, key);  // typed early, during the animation
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.frame.random().valuesDrawn(), 158u);
    EXPECT_TRUE(run.sim.consoleBytes().empty());
  }
}

TEST(ProgramFrame, DosOneEndsWithoutAWord) {
  SimOptions options;
  options.dosVersion = {1, 25};
  ProgramRun run(options);
  const std::uint32_t modeSets = run.sim.video().latestFrame().modeSets;
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(run.sim.consoleBytes().empty());
  EXPECT_TRUE(run.sim.stdoutBytes().empty());
  // Compared with the count from before the run, because powering on may itself count as a mode
  // set.
  EXPECT_EQ(run.sim.video().latestFrame().modeSets, modeSets);
  // Holds without any shutdown: the DOS 1 check ends the process before start-up takes its first
  // vector.
  EXPECT_TRUE(run.vectorsAsBefore());
}

TEST(ProgramFrame, DosTwoBelowTenGetsTheShortReportAndAnUntouchedScreen) {
  // The minor number is compared as an integer, so 2.9 means minor 9, below 10, and is refused;
  // 2.10 further down is the lowest accepted.
  for (const pc::DosVersion version : {pc::DosVersion{2, 0}, pc::DosVersion{2, 9}}) {
    SimOptions options;
    options.dosVersion = version;
    ProgramRun run(options);
    const std::uint32_t modeSets = run.sim.video().latestFrame().modeSets;
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.sim.consoleBytes(), "\r\nRequires DOS 2.10 or later\r\n");
    EXPECT_EQ(run.sim.video().latestFrame().modeSets, modeSets);
    EXPECT_TRUE(run.vectorsAsBefore());
  }
  SimOptions options;
  options.dosVersion = {2, 10};
  ProgramRun run(options);
  run.sim.scriptKey(10, kEnter);
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(run.sim.consoleBytes().empty());
}

TEST(ProgramFrame, ErrorReportTextAndTheKeyPrompt) {
  ProgramRun run;
  run.sim.scriptKey(1000, kEnter);
  bool raised = false;
  injectErrorDuringTheToneBurst(run.sim, common::ErrorCode::kIllegalFunctionCall, &raised);
  // The key that answers the error prompt comes 3 s after the error; one
  // typed before the prompt's pause ends is emptied away.
  run.sim.scriptKey(pc::kTimerInputHz * 3, Keystroke{0x1E, 'z'});
  run.sim.scriptKey(pc::kTimerInputHz * 9, Keystroke{0x1E, 'y'});
  EXPECT_EQ(run.run(), 0);
  // Stops here if the hook never fired, since the report checks below would then fail for a
  // misleading reason.
  ASSERT_TRUE(raised);
  const std::string& out = run.sim.consoleBytes();
  // Four spaces follow INTRO: three pad the name to eight characters and one opens " at address ".
  // The last line break is written only after the key wait returns. The address is matched by
  // shape alone, as it depends on a source file and line.
  const std::regex report(
      "\r\nIllegal function call in module INTRO    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"
      "\r\nHit any key to return to system\r\n");
  EXPECT_TRUE(std::regex_match(out, report)) << out;
  // The pause of 200 x 1000 passes, then the buffer emptied: 'z' is gone,
  // 'y' answered.
  EXPECT_GE(run.sim.now(), pc::kTimerInputHz * 9);
  EXPECT_EQ(run.sim.speakerPort() & 0x03, 0);
  EXPECT_TRUE(run.vectorsAsBefore());
}

TEST(ProgramFrame, RedirectedInputSkipsTheErrorPrompt) {
  SimOptions options;
  options.stdinIsConsole = false;
  // This one byte answers the show's own key prompt. After the error, redirected input skips both
  // the pause and the wait, so the output ends with the report.
  options.stdinBytes = "k";
  ProgramRun run(options);
  injectErrorDuringTheToneBurst(run.sim, common::ErrorCode::kOverflow);
  EXPECT_EQ(run.run(), 0);
  const std::regex report("\r\nOverflow in module INTRO    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(run.sim.consoleBytes(), report)) << run.sim.consoleBytes();
}

TEST(ProgramFrame, EmptyRedirectedInputEndsAtThePrompt) {
  SimOptions options;
  options.stdinIsConsole = false;
  ProgramRun run(options);
  // Running out of input calls the frame's endProgram, a normal end, so no report appears.
  EXPECT_EQ(run.run(), 0);
  EXPECT_FALSE(portWritten(run.sim, pc::port::kPitChannel2));  // no tone played
  EXPECT_EQ(run.frame.random().valuesDrawn(), 0u);
  EXPECT_TRUE(run.vectorsAsBefore());
  EXPECT_TRUE(run.sim.consoleBytes().empty());
}

TEST(ProgramFrame, RedirectedOutputGetsTheTextsWithCrLf) {
  SimOptions options;
  options.stdoutIsConsole = false;
  ProgramRun run(options);
  run.sim.scriptKey(1000, kEnter);
  EXPECT_EQ(run.run(), 0);
  const std::string& out = run.sim.stdoutBytes();
  // 24 characters of text plus CR and LF make 26; the closing line is 50 plus 2, hence 52 below.
  EXPECT_EQ(out.substr(0, 26), "DJ TYRN HARDCORE RECORDS\r\n");
  EXPECT_NE(out.find("\r\nPress a key...\r\nCoded by Mik Rovan"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 52), "This intro is so bad that your PC will explode...!\r\n");
}

TEST(ProgramFrame, NoMemoryForTheToneQueueIsReportedInFull) {
  SimOptions options;
  options.memoryBytes = 0;
  ProgramRun run(options);
  // The full report waits for a key, and one typed before its pause ends would be flushed, so
  // Enter comes late.
  run.sim.scriptKey(pc::kTimerInputHz * 3, kEnter);
  EXPECT_EQ(run.run(), 0);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // address and prompt unchecked.
  EXPECT_EQ(run.sim.consoleBytes().rfind("\r\nOut of memory in module INTRO    at address ", 0), 0u)
      << run.sim.consoleBytes();
  EXPECT_TRUE(run.vectorsAsBefore());
}

TEST(ProgramFrame, StartUpMemoryAndStackChecks) {
  {
    FrameOptions small;
    // One byte short, 3FFFh against 4000h, the nearest value that fails. The short form asks for
    // no key, so none is scripted.
    small.dataGroupBytes = small.dataGroupNeeded - 1;
    ProgramRun run({}, small);
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.sim.consoleBytes(), "\r\nOut of memory\r\n");
    EXPECT_TRUE(run.vectorsAsBefore());
  }
  {
    FrameOptions small;
    // FFh against 100h. This is the last start-up check, so everything taken over by then must be
    // given back; its full report needs the key below.
    small.stackBytes = small.stackNeeded - 1;
    ProgramRun run({}, small);
    run.sim.scriptKey(pc::kTimerInputHz * 3, kEnter);
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(
        run.sim.consoleBytes().rfind("\r\nOut of stack space in module INTRO    at address ", 0),
        0u);
    EXPECT_TRUE(run.vectorsAsBefore());
  }
}

TEST(ReportMessage, KnownAndUnknownCodes) {
  EXPECT_EQ(reportMessage(5), "Illegal function call");
  EXPECT_EQ(reportMessage(6), "Overflow");
  EXPECT_EQ(reportMessage(7), "Out of memory");
  EXPECT_EQ(reportMessage(kErrorOutOfStack), "Out of stack space");
  EXPECT_EQ(reportMessage(kErrorDosVersion), "Requires DOS 2.10 or later");
  // A code with no message of its own still yields text, so a report is never blank.
  EXPECT_EQ(reportMessage(42), "Unprintable error");
}

}  // namespace
}  // namespace program_frame
