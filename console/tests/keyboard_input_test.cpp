/*
 * Checks how keystrokes become characters and how characters are read, from the keyboard or from
 * redirected standard input. One table, keyCases(), feeds both the direct mapping test and a
 * reading test, so a changed entry affects both. The two detections are first tested on their own;
 * KeyRig then runs them before any read, because the result of a read depends on the kind of
 * keyboard and the input source that were found. Time is simulated: a scripted key arrives at a
 * set time, and a wait that nothing can end throws pc::sim::Stalled.
 */
#include "console/keyboard_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "console/tests/console_rig.h"
#include "platform/sim/sim_pc.h"

namespace console::testing {
namespace {

using pc::Keystroke;
using pc::sim::SimOptions;
using pc::sim::SimPc;

// --- The mapping of keystrokes ----------------------------------------------

struct KeyCase {
  const char* name;
  Keystroke key;                         // scan, character
  // std::nullopt means that the key is dropped and a read goes on waiting. That is not the same as
  // 0x00, which is a character handed to the caller, as for F1.
  std::optional<std::uint8_t> plain;     // without the enhanced keyboard
  std::optional<std::uint8_t> enhanced;  // with it
};

// The table is built once, on the first call, and handed out by reference. Many entries come in
// pairs that differ in one byte: scan code 1Ch with character 0Dh is delivered, but with character
// 00h (Alt-Enter) it is dropped, so neither byte decides alone.
const std::vector<KeyCase>& keyCases() {
  static const std::vector<KeyCase> cases = {
      {"a", {0x1E, 'a'}, 'a', 'a'},
      {"Z", {0x2C, 'Z'}, 'Z', 'Z'},
      {"7", {0x08, '7'}, '7', '7'},
      {"Enter", {0x1C, 0x0D}, 0x0D, 0x0D},
      {"Esc", {0x01, 0x1B}, 0x1B, 0x1B},
      {"Backspace", {0x0E, 0x08}, 0x08, 0x08},
      {"Tab", {0x0F, 0x09}, 0x09, 0x09},
      {"Ctrl-C", {0x2E, 0x03}, 0x03, 0x03},
      {"Ctrl-Break", {0x00, 0x00}, 0x00, 0x00},
      {"F1", {0x3B, 0x00}, 0x00, 0x00},
      {"F10", {0x44, 0x00}, 0x00, 0x00},
      {"F11", {0x85, 0x00}, 0x00, 0x00},
      {"Alt-F12", {0x8C, 0x00}, 0x00, 0x00},
      {"Up", {0x48, 0x00}, 0x00, 0x00},
      {"Left", {0x4B, 0x00}, 0x00, 0x00},
      {"Right", {0x4D, 0x00}, 0x00, 0x00},
      {"Down", {0x50, 0x00}, 0x00, 0x00},
      {"Home", {0x47, 0x00}, 0x00, 0x00},
      {"Del", {0x53, 0x00}, 0x00, 0x00},
      {"Alt-A", {0x1E, 0x00}, 0x00, 0x00},
      {"Alt-Q", {0x10, 0x00}, 0x00, 0x00},
      {"Alt-M", {0x32, 0x00}, 0x00, 0x00},
      {"Alt-1", {0x78, 0x00}, 0x00, 0x00},
      {"Shift-Tab", {0x0F, 0x00}, 0x00, 0x00},
      {"Ctrl-2", {0x03, 0x00}, 0x00, 0x00},
      {"Ctrl-PrtSc", {0x72, 0x00}, 0x00, 0x00},
      {"Alt-Enter", {0x1C, 0x00}, std::nullopt, std::nullopt},
      {"Alt-Esc", {0x01, 0x00}, std::nullopt, std::nullopt},
      {"Alt-Backspace", {0x0E, 0x00}, std::nullopt, std::nullopt},
      {"Keypad 5", {0x4C, 0x00}, std::nullopt, std::nullopt},
      {"Ctrl-Up", {0x8D, 0x00}, std::nullopt, std::nullopt},
      {"grey Right", {0x4D, 0xE0}, 0xE0, 0x00},
      {"grey Ctrl-Up", {0x8D, 0xE0}, 0xE0, std::nullopt},
      {"F0h mark, recognised", {0x3B, 0xF0}, 0xF0, 0x00},
      {"F0h mark, not recognised", {0x1C, 0xF0}, 0xF0, std::nullopt},
      {"Alt-224 on the keypad", {0x00, 0xE0}, 0xE0, std::nullopt},
      {"FDh", {0x00, 0xFD}, std::nullopt, std::nullopt},
      {"80h", {0x00, 0x80}, 0x80, 0x80},
      {"FEh", {0x00, 0xFE}, 0xFE, 0xFE},
      {"FFh", {0x00, 0xFF}, 0xFF, 0xFF},
      {"01h", {0x30, 0x01}, 0x01, 0x01},
  };
  return cases;
}

TEST(MapKeystroke, Table) {
  for (const KeyCase& c : keyCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyboardInput::mapKeystroke(c.key, false), c.plain);
    EXPECT_EQ(KeyboardInput::mapKeystroke(c.key, true), c.enhanced);
  }
}

// Walks through the 256 possible scan codes, so a code wrongly added to a range is noticed as well
// as one left out.
TEST(MapKeystroke, RecognisedScanCodesAreExactlyTheListedRanges) {
  const std::vector<std::pair<int, int>> ranges = {
      {0x03, 0x03}, {0x0F, 0x0F}, {0x10, 0x19}, {0x1E, 0x26}, {0x2C, 0x32},
      {0x3B, 0x44}, {0x47, 0x49}, {0x4B, 0x4B}, {0x4D, 0x4D}, {0x4F, 0x8C},
  };
  int recognised = 0;
  // The counter is an int because a std::uint8_t would wrap from FFh to 0 and the loop would not
  // end.
  for (int scan = 0; scan <= 0xFF; ++scan) {
    bool inRange = false;
    for (const auto& [low, high] : ranges) inRange = inRange || (scan >= low && scan <= high);
    EXPECT_EQ(KeyboardInput::isRecognisedScanCode(static_cast<std::uint8_t>(scan)), inRange)
        << scan;
    recognised += inRange ? 1 : 0;
  }
  // Guards the list above against a mistyped bound. Each term is the size of one range in order,
  // for example 4Fh to 8Ch is 140 - 79 + 1 = 62; the sum is 105.
  EXPECT_EQ(recognised, 1 + 1 + 10 + 9 + 7 + 10 + 3 + 1 + 1 + 62);
}

// --- Detection ------------------------------------------------------------

TEST(DetectKeyboard, ModelByteAndKeyboardFlags) {
  struct Case {
    std::uint8_t model;
    bool keys101;
    bool enhanced;
  };
  // Both conditions must hold. Models FFh and FDh stay on the old functions although the 101-key
  // flag is set, and model FCh does so when the flag is clear.
  for (const Case& c : {Case{0xFC, true, true}, Case{0xFE, true, true}, Case{0xF8, true, true},
                        Case{0xFB, true, true}, Case{0xFF, true, false}, Case{0xFD, true, false},
                        Case{0xFC, false, false}}) {
    SimOptions options;
    options.modelByte = c.model;
    options.enhancedKeyboard = c.keys101;
    SimPc sim(options);
    KeyboardInput keyboard(sim.pc());
    keyboard.detectKeyboard();
    // int{...} makes the model byte print as a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(keyboard.enhancedKeyboard(), c.enhanced) << int{c.model} << " " << c.keys101;
  }
}

// DOS with a chosen device information word for every handle.
class DeviceDos final : public pc::Dos {
 public:
  DeviceDos(pc::Dos& dos, std::uint16_t info) : dos_(dos), info_(info) {}
  pc::DosVersion version() override { return dos_.version(); }
  // The handle is ignored, so standard input and standard output get the same word, and one case
  // can check how each of them judges it.
  std::uint16_t deviceInformation(std::uint16_t) override { return info_; }
  std::size_t read(std::uint16_t h, std::uint8_t* b, std::size_t n) override {
    return dos_.read(h, b, n);
  }
  void write(std::uint16_t h, const std::uint8_t* b, std::size_t n) override {
    dos_.write(h, b, n);
  }
  void directConsoleOutput(std::uint8_t c) override { dos_.directConsoleOutput(c); }
  void flushAndWaitForKey() override { dos_.flushAndWaitForKey(); }
  pc::SystemTime systemTime() override { return dos_.systemTime(); }
  bool ctrlCChecking() override { return dos_.ctrlCChecking(); }
  void setCtrlCChecking(bool on) override { dos_.setCtrlCChecking(on); }
  std::uint8_t* allocate(std::size_t bytes) override { return dos_.allocate(bytes); }
  void release(std::uint8_t* block) override { dos_.release(block); }
  [[noreturn]] void terminate(std::uint8_t status) override {
    dos_.terminate(status);
    // Keeps the [[noreturn]] promise should the wrapped call ever come back; returning from such a
    // function is undefined behaviour.
    std::abort();
  }

 private:
  // Not owned: the simulated PC that supplies it has to outlive this wrapper.
  pc::Dos& dos_;
  std::uint16_t info_;
};

TEST(DetectConsole, DeviceInformationOfStandardInputAndOutput) {
  struct Case {
    const char* name;
    std::uint16_t info;
    bool inputRedirected;
    bool outputRedirected;
  };
  // Bit 7 marks a device, and bits 0 and 1 mark console input and output. For a file the low bits
  // hold the drive number, so 0x0002 counts as redirected although bit 1 is set. Input and output
  // are judged differently: 0x8081 is a console for input but not for output, while 0x8082, with
  // bit 1 alone, is accepted for both.
  const std::vector<Case> cases = {
      {"console", 0x80D3, false, false},           {"file", 0x0002, true, true},
      {"file on drive C", 0x0042, true, true},     {"NUL device", 0x8084, true, true},
      {"console input only", 0x8081, false, true}, {"console output only", 0x8082, false, false},
      {"serial port", 0x80C0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPc sim;
    DeviceDos dos(sim.pc().dos, c.info);
    // Takes the simulator's parts as they are and swaps in just the DOS wrapper.
    pc::Pc machine{sim.pc().cpu, sim.pc().memory, sim.pc().video, sim.pc().keyboard, dos};
    KeyboardInput keyboard(machine);
    keyboard.detectConsole();
    EXPECT_EQ(keyboard.inputRedirected(), c.inputRedirected);
    TextScreen screen(machine);
    screen.openTextScreen();
    screen.detectConsole();
    EXPECT_EQ(screen.outputRedirected(), c.outputRedirected);
  }
}

// --- Reading from the keyboard --------------------------------------------------

struct KeyRig {
  // Detection runs in the constructor, so a test can read at once. The options have to be complete
  // before that; changing the machine afterwards would not alter what was detected.
  explicit KeyRig(SimOptions options = {}) : sim(options), keyboard(sim.pc()) {
    keyboard.detectKeyboard();
    keyboard.detectConsole();
  }
  // Declared before keyboard, because members are built in this order and keyboard is constructed
  // from sim.pc().
  SimPc sim;
  KeyboardInput keyboard;
};

TEST(ReadChars, EveryKeyThatIsNotDroppedAnswersTheRead) {
  for (const bool enhanced : {false, true}) {
    for (const KeyCase& c : keyCases()) {
      const auto expected = enhanced ? c.enhanced : c.plain;
      // A dropped key cannot answer the read, which would then stall;
      // DroppedKeysLeaveTheReadWaiting covers those.
      if (!expected) continue;
      // The old keyboard functions know no scan codes above 84h.
      if (!enhanced && c.key.scan > 0x84) continue;
      SCOPED_TRACE(std::string(c.name) + (enhanced ? " enhanced" : " plain"));
      SimOptions options;
      options.enhancedKeyboard = enhanced;
      KeyRig rig(options);
      rig.sim.scriptKeyAfterWait(5000, c.key);
      const common::TextValue text = rig.keyboard.readChars(1);
      ASSERT_EQ(text.size(), 1U);
      // The old functions hand grey keys over with 00h instead of E0h.
      const std::uint8_t want =
          !enhanced && c.key.character == 0xE0 && c.key.scan != 0 ? 0x00 : *expected;
      EXPECT_EQ(static_cast<std::uint8_t>(text[0]), want);
      // Shows that the read really waited for the key instead of returning early.
      EXPECT_GE(rig.sim.now(), 5000);
    }
  }
}

TEST(ReadChars, DroppedKeysLeaveTheReadWaiting) {
  KeyRig rig;
  ASSERT_TRUE(rig.keyboard.enhancedKeyboard());
  rig.sim.scriptKeyAfterWait(100, {0x1C, 0x00});  // Alt-Enter
  rig.sim.scriptKeyAfterWait(200, {0x01, 0x00});  // Alt-Esc
  rig.sim.scriptKeyAfterWait(300, {0x8D, 0xE0});  // Ctrl-Up
  rig.sim.scriptKeyAfterWait(400, {0x00, 0xFD});  // FDh from the keypad
  rig.sim.scriptKeyAfterWait(500, {0x31, 'n'});
  EXPECT_EQ(rig.keyboard.readChars(1), "n");
  // The times are points on the clock and are not added up: after keys at 100, 200, 300, 400 and
  // 500 the clock stands at 500. It also shows that the read returned on the first key it could
  // use.
  EXPECT_EQ(rig.sim.now(), 500);
  EXPECT_EQ(rig.sim.keysWaiting(), 0U);

  // Nothing but dropped keys: the read waits for ever.
  KeyRig stuck;
  stuck.sim.scriptKeyAfterWait(100, {0x1C, 0x00});
  EXPECT_THROW(stuck.keyboard.readChars(1), pc::sim::Stalled);
}

TEST(ReadChars, KeysTypedEarlierAnswerAtOnceAndTheRestStay) {
  KeyRig rig;
  rig.sim.scriptKey(0, {0x1C, 0x00});  // dropped
  rig.sim.scriptKey(0, {0x1E, 'a'});
  rig.sim.scriptKey(0, {0x30, 'b'});
  rig.sim.scriptKey(0, {0x2E, 'c'});
  rig.sim.advanceTo(1000);
  ASSERT_EQ(rig.sim.keysWaiting(), 4U);
  EXPECT_EQ(rig.keyboard.readChars(1), "a");
  EXPECT_EQ(rig.sim.now(), 1000);  // no waiting
  // Of the four waiting keys the read took two, the dropped Alt-Enter and 'a'. Taking more would
  // lose keys typed ahead for the next read.
  EXPECT_EQ(rig.sim.keysWaiting(), 2U);
  EXPECT_EQ(rig.keyboard.readChars(2), "bc");
}

TEST(ReadChars, NothingIsEchoed) {
  Rig rig;
  rig.open();
  rig.screen.selectTextScreen(0, 0);
  rig.screen.printLine("Press a key...");
  KeyboardInput keyboard(rig.pc);
  keyboard.detectKeyboard();
  keyboard.detectConsole();
  const std::string before = rig.rowText(1) + rig.rowText(2);
  const pc::VideoFrame frameBefore = rig.frame();
  // Forgets the calls made by the set-up, so that whatever is recorded from here on comes from the
  // read.
  rig.video.clear();
  rig.sim.scriptKeyAfterWait(10, {0x1E, 'a'});
  EXPECT_EQ(keyboard.readChars(1), "a");
  EXPECT_TRUE(rig.video.calls().empty());
  EXPECT_EQ(rig.rowText(1) + rig.rowText(2), before);
  EXPECT_EQ(rig.frame().cursorRow, frameBefore.cursorRow);
  EXPECT_EQ(rig.frame().cursorColumn, frameBefore.cursorColumn);
  EXPECT_TRUE(rig.sim.stdoutBytes().empty());
  EXPECT_TRUE(rig.sim.consoleBytes().empty());
}

TEST(ReadChars, CountZeroAndNegative) {
  KeyRig rig;  // no keys scripted: a wait would stall
  EXPECT_EQ(rig.keyboard.readChars(0), "");
  try {
    rig.keyboard.readChars(-1);
    FAIL() << "a negative count is rejected";
  } catch (const common::RunError& error) {
    EXPECT_EQ(error.code(), 5);
  }
  // The lowest 16-bit value has no positive counterpart in 16 bits, so a check that negates the
  // count could miss it.
  EXPECT_THROW(rig.keyboard.readChars(-32768), common::RunError);
}

// --- Redirected standard input ------------------------------------------------

SimOptions redirectedInput(std::string bytes) {
  SimOptions options;
  options.stdinIsConsole = false;
  options.stdinBytes = std::move(bytes);
  return options;
}

TEST(ReadChars, RedirectedInputGivesTheNextByteAsItIs) {
  // The explicit length 4 is needed, as the text would otherwise end at the zero byte. FDh is in
  // the data because the keyboard mapping drops it, whereas redirected input has to pass it on.
  KeyRig rig(redirectedInput(std::string("q\0\xFD\n", 4)));
  ASSERT_TRUE(rig.keyboard.inputRedirected());
  rig.sim.scriptKey(0, {0x1E, 'a'});  // the keyboard is not read
  EXPECT_EQ(rig.keyboard.readChars(1), "q");
  EXPECT_EQ(rig.keyboard.readChars(1), std::string(1, '\0'));
  EXPECT_EQ(rig.keyboard.readChars(2), "\xFD\n");
  // The scripted 'a' is still waiting, so no read fell back to the keyboard.
  EXPECT_EQ(rig.sim.keysWaiting(), 1U);
}

TEST(ReadChars, EndOfRedirectedInputEndsTheProgram) {
  KeyRig rig(redirectedInput(""));
  try {
    rig.keyboard.readChars(1);
    FAIL() << "the end of input ends the program";
  } catch (const pc::ProcessEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
}

TEST(ReadChars, EndOfInputRunsTheFramesCallback) {
  // A type of its own, so the exception seen by the test can have come from nowhere but the
  // callback.
  struct Shutdown {};
  KeyRig rig(redirectedInput("x"));
  int calls = 0;
  rig.keyboard.setOnEndOfInput([&] {
    ++calls;
    throw Shutdown{};
  });
  EXPECT_EQ(rig.keyboard.readChars(1), "x");
  EXPECT_THROW(rig.keyboard.readChars(1), Shutdown);
  EXPECT_EQ(calls, 1);

  // A callback that returns: the read gives what it got.
  KeyRig returning(redirectedInput("yz"));
  // Two of the five bytes asked for exist. The counter goes from 1 to 2, so the callback ran once
  // for the whole read and not once for each missing byte.
  returning.keyboard.setOnEndOfInput([&] { ++calls; });
  EXPECT_EQ(returning.keyboard.readChars(5), "yz");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace console::testing
