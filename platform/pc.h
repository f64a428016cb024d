// The PC as the show's services see it.
//
// The services are written against these interfaces only, the way a DOS
// program is written against the BIOS and DOS: time, keys and devices come in
// through here, and no service reads a clock, a file descriptor or an
// environment variable of its own. One machine realises them
// (platform/machine): unpaced for tests and the recorder (platform/sim wraps
// it for tests), paced to the wall clock for the terminal (front/tty), the
// window and the web page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pc {

// ---------------------------------------------------------------------------
// Time. Machine time is counted in timer-input clocks since the machine was
// switched on; no floating point is used for time keeping.

using Clocks = std::int64_t;

inline constexpr Clocks kTimerInputHz = 1'193'180;  // the 8253's input clock
inline constexpr Clocks kClockTickClocks =
    65'536;  // period of the system timer at its normal count
inline constexpr Clocks kPlayerPeriodClocks = 2'048;  // period of the system timer while tones play

// An empty pass of a counting loop costs 10 us on the machine the show was
// made for (a period PC with a coprocessor). Passes are counted, and their
// time is Clocks(passes * kTimerInputHz / kPassesPerSecond).
inline constexpr Clocks kPassesPerSecond = 100'000;

inline constexpr Clocks clocksForPasses(std::int64_t passes) {
  return passes * kTimerInputHz / kPassesPerSecond;
}

// ---------------------------------------------------------------------------
// I/O ports the services use.

namespace port {
inline constexpr std::uint16_t kPicCommand = 0x20;   // 8259: write 20h = end of interrupt
inline constexpr std::uint16_t kPicMask = 0x21;      // 8259: interrupt mask, bit 0 = IRQ0 (timer)
inline constexpr std::uint16_t kPitChannel0 = 0x40;  // 8253 channel 0: the system timer
inline constexpr std::uint16_t kPitChannel2 = 0x42;  // 8253 channel 2: the speaker tone
inline constexpr std::uint16_t kPitControl = 0x43;   // 8253 mode/command register
inline constexpr std::uint16_t kSpeakerGate = 0x61;  // bit 0: channel 2 gate, bit 1: speaker data
inline constexpr std::uint16_t kCgaStatus =
    0x3DA;  // bit 0: display disabled, bit 3: vertical retrace
}  // namespace port

// One write to an I/O port, stamped with the machine time it happened at.
// The speaker's sound is made from these (ports 42h, 43h and 61h).
struct PortWrite {
  Clocks at = 0;
  std::uint16_t port = 0;
  std::uint8_t value = 0;
  friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

// Interrupt vectors the program touches.
namespace vec {
inline constexpr std::uint8_t kTimer = 0x08;         // IRQ0
inline constexpr std::uint8_t kKeyboard = 0x09;      // IRQ1
inline constexpr std::uint8_t kUserTick = 0x1C;      // called by the BIOS timer handler
inline constexpr std::uint8_t kKeyboardCopy = 0xEF;  // start-up copy of vector 09h
inline constexpr std::uint8_t kSavedTimer = 0xF0;    // start-up copy of vector 08h
}  // namespace vec

// An interrupt handler. A plain value, so that one entry of the interrupt
// table can be copied into another as the program does at start-up.
struct InterruptHandler {
  void (*entry)(void* context) = nullptr;
  void* context = nullptr;

  explicit operator bool() const { return entry != nullptr; }
  void operator()() const {
    if (entry != nullptr) entry(context);
  }
  friend bool operator==(const InterruptHandler&, const InterruptHandler&) = default;
};

// The processor: ports, the interrupt flag, the interrupt table, and the
// passage of machine time. Interrupt handlers run "between instructions":
// when machine time advances, on the machine's own thread, never while the
// interrupt flag is clear or the IRQ masked.
class Cpu {
 public:
  virtual ~Cpu() = default;

  virtual Clocks now() const = 0;

  virtual void out(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t in(std::uint16_t port) = 0;

  virtual void disableInterrupts() = 0;  // CLI
  virtual void enableInterrupts() = 0;   // STI
  virtual bool interruptsEnabled() const = 0;

  virtual InterruptHandler vector(std::uint8_t number) const = 0;
  virtual void setVector(std::uint8_t number, InterruptHandler handler) = 0;
  virtual void softwareInterrupt(std::uint8_t number) = 0;  // INT n

  // One pass of an empty counting loop (10 us of machine time).
  virtual void emptyLoopPass() = 0;
  // The body of a polling loop that waits for state an interrupt handler
  // changes: lets machine time run to the next interrupt.
  virtual void waitForInterrupt() = 0;
};

// ---------------------------------------------------------------------------
// Memory the services address directly: video memory (segments B800h and
// B000h), the BIOS data area (segment 0040h) and the BIOS ROM's model byte
// (F000:FFFEh).

namespace seg {
inline constexpr std::uint16_t kBiosData = 0x0040;
inline constexpr std::uint16_t kColourText = 0xB800;
inline constexpr std::uint16_t kMonoText = 0xB000;
inline constexpr std::uint16_t kBiosRom = 0xF000;
}  // namespace seg

// Offsets in the BIOS data area.
namespace bda {
inline constexpr std::uint16_t kEquipment = 0x10;  // display bits 4-5
inline constexpr std::uint16_t kVideoMode = 0x49;
inline constexpr std::uint16_t kColumns = 0x4A;          // word
inline constexpr std::uint16_t kPageSize = 0x4C;         // word
inline constexpr std::uint16_t kPageStart = 0x4E;        // word: offset of the active display page
inline constexpr std::uint16_t kCursorPositions = 0x50;  // 8 words: column, row (0-based)
inline constexpr std::uint16_t kCursorShape = 0x60;      // word: end line, start line
inline constexpr std::uint16_t kActivePage = 0x62;
inline constexpr std::uint16_t kTickCount = 0x6C;  // dword: ClockTicks since midnight
inline constexpr std::uint16_t kMidnight = 0x70;   // set when the tick count wraps
inline constexpr std::uint16_t kRowsMinusOne = 0x84;
inline constexpr std::uint16_t kKeyboardFlags3 = 0x96;  // bit 4: 101/102-key keyboard
}  // namespace bda

class Memory {
 public:
  virtual ~Memory() = default;
  virtual std::uint8_t read(std::uint16_t segment, std::uint16_t offset) const = 0;
  virtual void write(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) = 0;

  std::uint16_t readWord(std::uint16_t segment, std::uint16_t offset) const {
    return static_cast<std::uint16_t>(read(segment, offset) |
                                      read(segment, static_cast<std::uint16_t>(offset + 1)) << 8);
  }
  void writeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    write(segment, offset, static_cast<std::uint8_t>(value & 0xFF));
    write(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
  }
};

// ---------------------------------------------------------------------------
// The video BIOS (INT 10h), the calls the text screen makes.

struct CursorReading {
  std::uint8_t row = 0;        // DH, 0-based
  std::uint8_t column = 0;     // DL, 0-based
  std::uint8_t startLine = 0;  // CH
  std::uint8_t endLine = 0;    // CL
};

struct VideoModeReading {
  std::uint8_t biosMode = 0;  // AL
  std::uint8_t columns = 0;   // AH
  std::uint8_t page = 0;      // BH
};

class VideoBios {
 public:
  virtual ~VideoBios() = default;
  virtual void setVideoMode(std::uint8_t biosMode) = 0;                           // AH=00h
  virtual void setCursorShape(std::uint8_t startLine, std::uint8_t endLine) = 0;  // AH=01h
  virtual void setCursorPosition(std::uint8_t page, std::uint8_t row,
                                 std::uint8_t column) = 0;  // AH=02h, 0-based
  virtual CursorReading readCursor(std::uint8_t page) = 0;  // AH=03h
  virtual void selectDisplayPage(std::uint8_t page) = 0;    // AH=05h
  // AH=06h on the page the BIOS data area names (0040:004E, 0040:0062).
  // lines 0 clears the window. Rows and columns are 0-based.
  virtual void scrollUp(std::uint8_t lines, std::uint8_t fillAttribute, std::uint8_t top,
                        std::uint8_t left, std::uint8_t bottom, std::uint8_t right) = 0;
  // AH=09h: count copies at the page's cursor; the cursor does not move.
  virtual void writeCharAndAttribute(std::uint8_t character, std::uint8_t attribute,
                                     std::uint8_t page, std::uint16_t count) = 0;
  virtual void setBorder(std::uint8_t colour) = 0;                           // AH=0Bh, BH=0
  virtual VideoModeReading readVideoMode() = 0;                              // AH=0Fh
  virtual void setAllPaletteRegisters(const std::uint8_t (&table)[17]) = 0;  // AX=1002h
  // AX=1130h, BH=0 with DL preset: returns DL (rows - 1), or the preset where unsupported.
  virtual std::uint8_t fontInformation(std::uint8_t presetDl) = 0;
  virtual void load8x8Font() = 0;                       // AX=1112h
  virtual void selectScanLines(std::uint8_t code) = 0;  // AH=12h BL=30h
};

// ---------------------------------------------------------------------------
// The BIOS keyboard (INT 16h).

struct Keystroke {
  std::uint8_t scan = 0;       // AH
  std::uint8_t character = 0;  // AL
  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

class KeyboardBios {
 public:
  virtual ~KeyboardBios() = default;
  virtual std::uint8_t modelByte() const = 0;  // F000:FFFEh
  // INT 16h AH=01h (11h when enhanced): the keystroke waiting, left in the buffer.
  virtual std::optional<Keystroke> peekKeystroke(bool enhanced) = 0;
  // INT 16h AH=00h (10h when enhanced): takes the next keystroke; waits for one.
  virtual Keystroke takeKeystroke(bool enhanced) = 0;
  // Lets machine time run until a keystroke is in the buffer.
  virtual void waitForKeystroke() = 0;
  virtual void flushTypeAhead() = 0;
};

// ---------------------------------------------------------------------------
// DOS (INT 21h).

struct DosVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

struct SystemTime {
  std::uint8_t hour = 0;        // CH
  std::uint8_t minute = 0;      // CL
  std::uint8_t second = 0;      // DH
  std::uint8_t hundredths = 0;  // DL
  friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

// Bits of the device information word (function 4400h).
namespace devinfo {
inline constexpr std::uint16_t kConsoleInput = 0x0001;
inline constexpr std::uint16_t kConsoleOutput = 0x0002;
inline constexpr std::uint16_t kIsDevice = 0x0080;
}  // namespace devinfo

inline constexpr std::uint16_t kStdin = 0;
inline constexpr std::uint16_t kStdout = 1;

// Thrown by Dos::terminate: the process ends with this status. Whoever runs
// the program catches it at the very top.
struct ProcessEnded {
  std::uint8_t status = 0;
};

class Dos {
 public:
  virtual ~Dos() = default;
  virtual DosVersion version() = 0;                                   // 30h
  virtual std::uint16_t deviceInformation(std::uint16_t handle) = 0;  // 4400h: DX
  // 3Fh: returns the count read; 0 at the end of input.
  virtual std::size_t read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) = 0;
  virtual void write(std::uint16_t handle, const std::uint8_t* bytes,
                     std::size_t count) = 0;                     // 40h
  virtual void directConsoleOutput(std::uint8_t character) = 0;  // 06h
  virtual void flushAndWaitForKey() = 0;                         // 0C07h
  virtual SystemTime systemTime() = 0;                           // 2Ch
  virtual bool ctrlCChecking() = 0;                              // 3300h
  virtual void setCtrlCChecking(bool on) = 0;                    // 3301h
  // 48h / 49h: a block of memory, or nullptr when none is left.
  virtual std::uint8_t* allocate(std::size_t bytes) = 0;
  virtual void release(std::uint8_t* block) = 0;
  [[noreturn]] virtual void terminate(std::uint8_t status) = 0;  // 4Ch (and INT 20h)
};

// The whole machine, as the services are handed it.
struct Pc {
  Cpu& cpu;
  Memory& memory;
  VideoBios& video;
  KeyboardBios& keyboard;
  Dos& dos;
};

}  // namespace pc
