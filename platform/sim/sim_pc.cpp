/*
 * Runs a Machine on a test's options and scripted standard input, and collects what comes out of
 * it. The program's DOS calls pass through TestDos, which hands them on to the machine's DOS
 * except for a held time of day and the end of the process. Port writes are recorded before the
 * test's own callback sees them.
 */
#include "platform/sim/sim_pc.h"

#include "platform/bios/timer_tick.h"

namespace pc::sim {

namespace {

MachineOptions machineOptions(const SimOptions& o) {
  MachineOptions m;
  m.startBiosMode = o.startBiosMode;
  // Hundredths are widened to 64 bits before the product: noon, 4,320,000 hundredths, becomes
  // 43,200,000,000 microseconds, too large for 32 bits.
  m.startMicroseconds =
      o.startMicroseconds ? *o.startMicroseconds : std::int64_t{o.startHundredths} * 10'000;
  m.dosVersion = o.dosVersion;
  m.modelByte = o.modelByte;
  m.enhancedKeyboard = o.enhancedKeyboard;
  m.memoryBytes = o.memoryBytes;
  return m;
}

}  // namespace

bool SimHandles::isConsole(std::uint16_t handle) {
  return handle == kStdin    ? options_.stdinIsConsole
         : handle == kStdout ? options_.stdoutIsConsole
                             : true;
}

std::size_t SimHandles::read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  if (handle != kStdin) return 0;
  std::size_t n = 0;
  const std::string& input = options_.stdinBytes;
  // The position lasts from call to call, so a long input is read in pieces; once it is used up, 0
  // is returned.
  while (n < count && stdinPosition_ < input.size()) {
    buffer[n++] = static_cast<std::uint8_t>(input[stdinPosition_++]);
  }
  return n;
}

void SimHandles::write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  if (handle == kStdout) stdout_.append(reinterpret_cast<const char*>(bytes), count);
}

// The order of the members matters: handles_ refers to options_, machine_ is given handles_, and
// pc_ is the machine's own Pc with dos_ in place of its DOS. The listeners join last, so port
// writes made while the machine is being built are not recorded.
SimPc::SimPc(SimOptions options)
    : options_(std::move(options)),
      handles_(options_),
      machine_(machineOptions(options_), handles_),
      dos_(*this),
      pc_{machine_.pc().cpu, machine_.pc().memory, machine_.pc().video, machine_.pc().keyboard,
          dos_} {
  machine_.addFrameListener(this);
  machine_.addPortListener(this);
}

void SimPc::holdTimeOfDay(std::uint32_t hundredths) {
  timeHeld_ = true;
  heldHundredths_ = hundredths;
}

std::uint32_t SimPc::biosTicks() const {
  return bios::tickCount(machine_.memory());
}

void SimPc::framePublished(const VideoFrame& frame) {
  if (onFrame) onFrame(frame);
}

void SimPc::portWrite(const PortWrite& w) {
  portWrites_.push_back(w);
  if (onPortWrite) onPortWrite(w);
}

SystemTime SimPc::TestDos::systemTime() {
  if (!sim_.timeHeld_) return dos().systemTime();
  // For example 4,319,999 gives hour 11, minute 719 % 60 = 59, second 43199 % 60 = 59 and 99
  // hundredths.
  const std::uint32_t h = sim_.heldHundredths_;
  return SystemTime{static_cast<std::uint8_t>(h / 360000), static_cast<std::uint8_t>(h / 6000 % 60),
                    static_cast<std::uint8_t>(h / 100 % 60), static_cast<std::uint8_t>(h % 100)};
}

void SimPc::TestDos::terminate(std::uint8_t status) {
  // Publish first: the throw leaves the program at once, and its last screen changes would
  // otherwise reach no frame listener.
  sim_.machine_.publishScreen();
  throw ProcessEnded{status};
}

}  // namespace pc::sim
