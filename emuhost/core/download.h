// Download of the image to the ROM emulator over a parallel port.
#pragma once

#include <cstdint>

namespace smk {

struct DownloadState {
  uint16_t waitCount;        // busy-wait rounds of one port wait, from calibrateWait
  uint32_t locationAddress;  // 17 bits; only bits 15 and 16 are sent
  uint32_t readPosition;     // next image address to send
  uint32_t sentCount;        // image bytes sent, for the progress display
  int activePort;            // printer port 1..4 in use, 0 none
  uint64_t startSequenceNs;  // time the start sequence took, on the clock in use
  unsigned heldStrobes;      // strobes held off the processor, each sent again
  bool heldFailed;           // a download held too often: the run ends with exit code 3
};
extern DownloadState downloadState;
void resetDownload();

// The pattern shifted out by the probe; the emulator gives it back.
constexpr uint8_t kProbePattern = 0xA5;

// True when the emulator answered and the whole image was sent.
bool downloadImage();

void calibrateWait();
// waitCount from the timer counts that 7000 rounds of the busy-wait loop took.
uint16_t waitCountFor(uint16_t elapsed);
void portWait();
// Printer port number 1..4 on which the emulator answered, or 0.
int findEmulatorPort();
void waitTicks();
void shiftByte(uint8_t value);

}  // namespace smk
