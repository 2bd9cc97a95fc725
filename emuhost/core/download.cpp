#include "emuhost/core/download.h"

#include <cstdio>
#include <string>

#include "boards/emulator_link_lines.h"
#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "platform/port/steady_timing.h"
#include "platform/terminal/progress_line.h"
#include "platform/time/mul_div.h"

namespace smk {

DownloadState downloadState;

namespace {

constexpr uint64_t kPortWaitNs = 2500;  // shortest spacing of two writes on the link
constexpr unsigned kCalibrationRounds = 7000;
constexpr uint32_t kWaitCountUnits = 41761;  // 17.5 ms in timer counts
constexpr uint32_t kLastLocation = 0x1FFFF;
constexpr uint32_t kSkipPulses = 32768;
constexpr uint32_t kCounterMask = 0x7FFF;  // the emulator's own location counter
// A download held in more strobes than this fails: the host cannot keep the
// link's timing.
constexpr unsigned kMaxHeldStrobes = 64;

// The emulator's lines on the data register; D4..D7 are held high.
constexpr uint8_t kLineData = boards::kLinkSerialData.mask();        // D0: serial data
constexpr uint8_t kLineClock = boards::kLinkShiftClock.mask();       // D1: A16 during the strobe
constexpr uint8_t kLineStrobe = boards::kLinkLocationStrobe.mask();  // D2: location strobe
constexpr uint8_t kLineProbe = boards::kLinkProbeStart.mask();       // D3: A15 during the strobe
constexpr uint8_t kLinesHigh = boards::highLinesMask();              // D4..D7
constexpr uint8_t kAllLines = 0xFF;
constexpr uint8_t kBusyStatus = boards::kLinkBusy.mask();  // BUSY, inverted by the port

// Bits 14-16 of the first location of each ROM type.
constexpr uint8_t kStartLocation[kRomTypeCount] = {0, 4, 6, 7, 7};

// Writes of the link, for the time left of the status line.
constexpr uint64_t kSkipWrites = 2 * uint64_t{kSkipPulses};
constexpr uint64_t kLocationWrites8 = 23;  // 16 for the byte, 2 extra clock, 5 strobe
constexpr uint64_t kLocationWrites16 = 39;
constexpr platform::ProgressLabels kProgressLabels = {"bytes", "elapsed", "left"};

// 8253 channel 0 in mode 3 counts down by 2 at 1.193182 MHz from 65,536.
constexpr uint64_t kTimerHz = 1193182;
constexpr uint64_t kTicksWaitNs = 3 * 65536 * uint64_t{1000000000} / kTimerHz;  // at most

platform::Port* linkPort = nullptr;
uint8_t lastLinkValue = kAllLines;

// Holds of the start levels that the host did not mean, seen from the times
// of the writes: a value went out after the wait before it ended, and stayed
// until the next write took effect.
struct HoldWatch {
  bool watched;         // the value on the lines has the start levels
  bool meant;           // ... and is the start sequence's own
  uint64_t sinceNs;     // not on the lines before this
  uint64_t lastWaitNs;  // when the last host wait ended
  bool held;            // a hold was seen since the last look
  bool portSpaces;      // the port made a wait itself: it spaces its writes
};
HoldWatch holds;

void writeData(uint8_t value) {
  lastLinkValue = value;
  writeLinkData(*linkPort, value);
}

// D3 high with D2..D0 low: the start sequence's levels, which the emulator
// takes as a start when they are held (a location strobe passes them for one
// write only).
bool startLevels(uint8_t value) {
  return (value & (kLineData | kLineClock | kLineStrobe | kLineProbe)) == kLineProbe;
}

// From a location's address on D1 and D3 to its second fall of D2: the DOS
// program masked interrupts there, so the lines are never held within.
bool inLocationStrobe = false;

// The loop that portWait and the calibration both run.
void busyWaitRounds(unsigned rounds) {
  volatile unsigned sink = 0;
  for (unsigned i = 0; i < rounds; ++i) sink = i;
  (void)sink;
}

uint64_t timerInputClocks(uint64_t ns) {
  return platform::mulDiv(ns, kTimerHz, 1000000000u);
}

uint64_t tickStartNs(uint64_t tick) {
  return platform::mulDivUp(tick * 65536u, 1000000000u, kTimerHz);
}

// One port: probe it, as the emulator expects while D3 is high.
bool probePort(platform::Port& port) {
  linkPort = &port;
  holds.portSpaces = false;  // of the port that answers
  for (int bit = 7; bit >= 0; --bit) {
    uint8_t b = ((kProbePattern >> bit) & 1) ? kLineData : 0;
    writeData(kLinesHigh | kLineProbe | kLineStrobe | kLineClock | b);  // D0 = bit
    portWait();
    writeData(kLinesHigh | kLineProbe | kLineStrobe | b);  // D1 falls: the emulator shifts it in
    portWait();
  }
  uint8_t got = 0;
  for (int i = 0; i < 8; ++i) {
    uint8_t status = port.readStatus();
    got = uint8_t(got << 1 | ((status & kBusyStatus) ? 0 : 1));  // BUSY is inverted by the port
    writeData(kAllLines);
    portWait();
    writeData(uint8_t(kAllLines & ~kLineClock));
    portWait();
  }
  return got == kProbePattern;
}

// The status line of a command-line download counts every byte sent (the
// 2764 image twice); its time left is the nominal spacing of the writes.
class DownloadProgress {
 public:
  // The locations from `firstLocation` up, sent after the skip pulses or
  // not; the job began at `startNs`.
  DownloadProgress(uint32_t firstLocation, bool wide, bool skipPulses, uint64_t startNs)
      : shown_(!run.editorActive && platform::progressEnabled()),
        firstLocation_(firstLocation),
        bytesPerLocation_(wide ? 2 : 1),
        writesPerLocation_(wide ? kLocationWrites16 : kLocationWrites8),
        skipWrites_(skipPulses ? kSkipWrites : 0) {
    uint64_t locations = kLastLocation + 1 - firstLocation;
    allWrites_ = skipWrites_ + locations * writesPerLocation_ + 1;
    if (shown_) platform::progressBegin(kProgressLabels, locations * bytesPerLocation_, startNs);
  }

  // The next location to send is `location`.
  void update(uint32_t location) const {
    if (!shown_) return;
    uint64_t locationsDone = location - firstLocation_;
    uint64_t writesDone = skipWrites_ + locationsDone * writesPerLocation_;
    platform::progressUpdate(locationsDone * bytesPerLocation_, writesDone * kPortWaitNs,
                             (allWrites_ - writesDone) * kPortWaitNs, linkClock().nowNs());
  }

  void end() const {
    if (shown_) platform::progressEnd();
  }

 private:
  bool shown_;
  uint32_t firstLocation_;
  uint64_t bytesPerLocation_;
  uint64_t writesPerLocation_;
  uint64_t skipWrites_;
  uint64_t allWrites_;
};

void reportPort(int number, const std::string& error) {
  char line[400];
  // The error names the port and gives the system's reason.
  std::snprintf(line, sizeof line, "SMK: printer port %d: %s\n", number, error.c_str());
  noteOnStderr(line);
}

}  // namespace

void calibrateWait() {
  // The counter has just been reloaded with 65,536 when the loop starts.
  platform::Clock& clock = linkClock();
  uint64_t start = timerInputClocks(clock.nowNs());
  busyWaitRounds(kCalibrationRounds);
  uint64_t counts = (timerInputClocks(clock.nowNs()) - start) * 2;  // mode 3 counts by 2
  uint16_t c = counts >= 0xFFFF ? 0 : uint16_t(0xFFFF - counts);
  uint16_t elapsed = uint16_t(~c);
  downloadState.waitCount = waitCountFor(elapsed);
}

uint16_t waitCountFor(uint16_t elapsed) {
  if (elapsed == 0) elapsed = 1;  // the loop ran within one count: no division by 0
  return uint16_t(kWaitCountUnits / elapsed + 1);
}

void portWait() {
  // A port that makes the spacing itself, on its own clock, holds the lines
  // as its clock does: the host's times tell nothing of them.
  if (linkPort &&
      linkPort->waitFollows(kPortWaitNs, !startLevels(lastLinkValue) && !inLocationStrobe)) {
    holds.watched = false;
    holds.portSpaces = true;
    holds.lastWaitNs = portTable.lastWriteNs;
    return;
  }
  uint64_t written = portTable.lastWriteNs;
  // The value before this write stayed on the lines until now, at most.
  if (holds.watched && !holds.meant && written - holds.sinceNs >= boards::kLinkStartHoldNs)
    holds.held = true;
  // Ends at least 2.5 us after the last write, on the clock in use.
  platform::Clock& clock = portTable.session.clock();
  clock.waitUntilNs(written + kPortWaitNs);
  holds.watched = startLevels(lastLinkValue);
  holds.meant = false;
  holds.sinceNs = holds.lastWaitNs;
  holds.lastWaitNs = clock.nowNs();
}

void waitTicks() {
  if (linkPort) linkPort->waitFollows(kTicksWaitNs);  // a host wait: queued writes go out first
  platform::Clock& clock = linkClock();
  uint64_t now = timerInputClocks(clock.nowNs()) / 65536u;
  uint8_t target = uint8_t(now + 3);
  while (uint8_t(now) != target) {
    clock.waitUntilNs(tickStartNs(now + 1));
    now = timerInputClocks(clock.nowNs()) / 65536u;
  }
}

int findEmulatorPort() {
  uint8_t choice = setup.current.parallelPort;
  int first = 1, last = kPrinterPorts;
  if (choice >= 1 && choice <= 3) first = last = choice;
  for (int number = first; number <= last; ++number) {
    if (!portListed(number)) continue;  // a BIOS word of 0: no access at all
    std::string error;
    platform::Port* port = printerPort(number, error);
    if (!port) {
      reportPort(number, error);
      // A download job ends here; the editor only sounds the bell, so that
      // its unsaved edits are not lost.
      if (first == last && !run.editorActive) exitProgram(kExitNoEmulator);
      continue;
    }
    if (probePort(*port)) return number;
    if (portTable.portFailed) return 0;  // a port that failed ends the search
  }
  return 0;
}

void shiftByte(uint8_t value) {
  for (int bit = 7; bit >= 0; --bit) {
    uint8_t b = ((value >> bit) & 1) ? kLineData : 0;
    writeData(kLinesHigh | kLineStrobe | kLineClock | b);  // D0 = bit
    portWait();
    writeData(kLinesHigh | kLineStrobe | b);  // D1 falls
    portWait();
  }
}

namespace {

// D3 high with D2..D0 low for ticks, then all four lines low for ticks: the
// emulator's location counter, its count of strobe falls and its shift
// register start from zero.
void startSequence() {
  writeData(kLinesHigh | kLineProbe);
  portWait();
  holds.meant = true;
  waitTicks();
  writeData(kLinesHigh);
  portWait();
  waitTicks();
}

// Skip pulses store nothing and move the emulator's counter on by one
// location for every two.
void skipLocations(uint32_t count) {
  for (uint32_t i = 0; i < 2 * count && !portTable.portFailed; ++i) {
    writeData(kLinesHigh | kLineStrobe);
    portWait();
    writeData(kLinesHigh);
    portWait();
  }
}

void reportHeld(const char* line) {
  char text[300];
  std::snprintf(text, sizeof text, "SMK: printer port %d: %s\n", downloadState.activePort, line);
  noteOnStderr(text);
}

}  // namespace

bool downloadImage() {
  DownloadState& d = downloadState;
  if (!traceReady()) {
    // A download job ends here; in the editor the bell sounds, the edits
    // stay, and the run still ends with exit code 1.
    if (!run.editorActive) exitProgram(kExitFileError);
    return false;
  }
  calibrateWait();
  holds = {};
  d.heldStrobes = 0;
  d.activePort = findEmulatorPort();
  if (d.activePort == 0) return false;
  // linkPort is the port that answered the probe.
  // Holds of the process are what a link on the host's clock fears; the
  // virtual clock stops with it, and a port that spaces its own writes (a
  // USB chip) holds the lines on its own clock. Such a port also needs the
  // system's USB work to run: a real-time busy wait would starve it on a
  // single core.
  platform::SteadyTiming steady(!linkClock().isVirtual() && !holds.portSpaces);

  uint64_t startNs = linkClock().nowNs();
  startSequence();
  d.startSequenceNs = linkClock().nowNs() - startNs;

  uint64_t progressStartNs = linkClock().nowNs();
  uint8_t type = setup.current.romType < kRomTypeCount ? setup.current.romType : 0;
  bool skipPulses = type >= kRom27128;  // the smaller ROMs start after the skip pulses
  if (skipPulses) skipLocations(kSkipPulses / 2);
  bool wide = setup.current.split & 1;
  const uint32_t firstLocation = uint32_t(kStartLocation[type]) << 14;
  d.locationAddress = firstLocation;
  d.readPosition = 0;
  d.sentCount = 0;
  DownloadProgress progress(firstLocation, wide, skipPulses, progressStartNs);
  for (;;) {
    if (portTable.portFailed) return false;  // in the editor: the download ends here
    const uint32_t readAt = d.readPosition, sentAt = d.sentCount;
    progress.update(d.locationAddress);
    if (run.editorActive && (d.sentCount & 0xFF) == 0) {
      printProgressCount(d.sentCount);
    }
    if (wide) {
      shiftByte(image.bytes[d.readPosition + 1]);
      shiftByte(image.bytes[d.readPosition]);
      d.readPosition += 2;
      d.sentCount += 2;
    } else {
      shiftByte(image.bytes[d.readPosition]);
      d.readPosition += 1;
      d.sentCount += 1;
    }
    writeData(kLinesHigh | kLineStrobe | kLineClock);  // the extra clock of every location
    portWait();
    writeData(kLinesHigh | kLineStrobe);
    portWait();

    uint8_t v = kLinesHigh | kLineStrobe;
    if (d.locationAddress & 0x10000) v |= kLineClock;  // A16 on D1
    if (d.locationAddress & 0x08000) v |= kLineProbe;  // A15 on D3
    inLocationStrobe = true;
    writeData(v);
    portWait();
    writeData(v ^ kLineStrobe);
    portWait();
    writeData(v);
    portWait();
    writeData(v ^ kLineStrobe);
    portWait();
    inLocationStrobe = false;
    writeData(uint8_t((v ^ kLineStrobe) & ~kLineProbe));
    portWait();

    if (holds.held) {
      // The emulator may have taken the hold as a start: it is started
      // again, brought to this location and sent it again.
      holds.held = false;
      if (++d.heldStrobes > kMaxHeldStrobes) {
        progress.end();
        char line[200];
        std::snprintf(line, sizeof line,
                      "download held off the processor in %u location strobes: "
                      "the emulator's memory is not the image",
                      d.heldStrobes);
        reportHeld(line);
        d.heldFailed = true;
        if (!run.editorActive && !run.watching) exitProgram(kExitNoEmulator);
        return false;
      }
      startSequence();
      skipLocations(d.locationAddress & kCounterMask);
      d.readPosition = readAt;
      d.sentCount = sentAt;
      continue;
    }
    ++d.locationAddress;
    if (d.locationAddress > kLastLocation) break;
    if (type == kRom2764 && d.locationAddress == 0x1E000) {
      d.readPosition = 0;  // the 2764 image fills its 16 KB window twice
      d.sentCount = 0;
    }
  }
  writeData(kAllLines);
  portWait();
  linkPort->waitFollows(platform::Port::kIdleAfter);  // the last writes go out now
  progress.end();
  if (d.heldStrobes > 0) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "download held off the processor in %u location strobe%s, "
                  "each sent again after a new start",
                  d.heldStrobes, d.heldStrobes == 1 ? "" : "s");
    reportHeld(line);
  }
  return true;
}

void resetDownload() {
  downloadState = {};
  linkPort = nullptr;
}

}  // namespace smk
