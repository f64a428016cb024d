// The 8259 programmable interrupt controller, for the one line the program
// uses: IRQ0, the system timer.
//
//   port 20h  write 20h: end of interrupt (the request in service is done)
//   port 21h  the interrupt mask: bit 0 set holds IRQ0 off
//
// The controller latches one request. While the line is masked, or its
// previous request is still in service (no end of interrupt yet), a new
// request waits, and further requests meanwhile are lost, as on the PC.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

class InterruptController {
 public:
  void write(std::uint16_t port, std::uint8_t value) {
    if (port == port::kPicCommand && value == 0x20) inService_ = false;
    if (port == port::kPicMask) mask_ = value;
  }
  std::uint8_t mask() const { return mask_; }

  void requestTimer() { pending_ = true; }
  bool timerPending() const { return pending_; }
  bool timerMasked() const { return (mask_ & 0x01) != 0; }
  // The processor may take the request now (its interrupt flag set).
  bool timerDeliverable(bool interruptsEnabled) const {
    return pending_ && interruptsEnabled && !timerMasked() && !inService_;
  }
  // The processor takes the request: it is in service until the end of
  // interrupt.
  void acknowledgeTimer() {
    pending_ = false;
    inService_ = true;
  }

 private:
  std::uint8_t mask_ = 0xB8;  // as the BIOS leaves it: IRQ 0, 1, 2 and 6 open
  bool inService_ = false;
  bool pending_ = false;
};

}  // namespace pc
