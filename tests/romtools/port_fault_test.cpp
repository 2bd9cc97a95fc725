// A real port that fails mid-job: the ppdev back end with its ioctl faked, the
// real adapter protocol above it. The tool stops through the error stop with
// the system's error, names the port and the access, and the trace ends at
// the last access that went through.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>

#include "platform/port/clock.h"
#include "platform/port/port.h"
#include "platform/port/trace.h"
#include "romtools/common/adapter.h"
#include "romtools/common/bench_session.h"
#include "stop_catcher.h"
#include "tests/fake_ppdev.h"
#ifdef ROMBENCH_HAVE_GPIOD
#include "tests/fake_gpiod.h"
#endif
#include "tests/scratch_dir.h"

namespace {

struct FaultCase {
  const char* name;
  bool programming;  // programByte, else readByte
  int failAt;        // register access that fails
  int err;
  int number;  // runtime error number of the stop
  const char* access;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

// readByte: D W 40 (counter reset done by the caller), then per bit D W b,
// S R; programByte: D W value, C W 01, D W FF, C W 00.
const FaultCase kFaults[] = {
    {"StatusRead", false, 2, EIO, 162, "read the status register"},
    {"DataWrite", false, 3, ENODEV, 162, "write the data register"},
    {"ControlWrite", true, 1, EACCES, 5, "write the control register"},
    {"LastControlWrite", true, 3, EBADF, 6, "write the control register"},
};

// The back ends whose register accesses can fail: ppdev, and the GPIO lines
// when built.
const bool kGpio[] = {
    false,
#ifdef ROMBENCH_HAVE_GPIOD
    true,
#endif
};

class PortFault : public testing::TestWithParam<std::tuple<FaultCase, bool>> {};

TEST_P(PortFault, StopsTheJobWithTheSystemsError) {
  const auto& [c, gpio] = GetParam();
  testsupport::ScratchDir dir("port_fault_");
  std::string portName = dir.at("parport");
  std::ofstream(portName).put('\0');  // any file opens; the ioctls are faked
  std::optional<testsupport::FakePpdev> ppdev;
#ifdef ROMBENCH_HAVE_GPIOD
  std::optional<testsupport::FakeGpiod> gpiod;
  if (gpio) {
    gpiod.emplace();
    gpiod->failAt = c.failAt;
    gpiod->failErrno = c.err;
    portName = "gpio:gpiochip0";
  }
#endif
  if (!gpio) {
    ppdev.emplace();
    ppdev->failAt = c.failAt;
    ppdev->failErrno = c.err;
  }
  platform::VirtualClock clock;
  platform::Trace trace;
  std::string error;
  ASSERT_TRUE(trace.open(dir.at("trace.txt"), error)) << error;
  platform::DeviceFactory none;
  platform::PortOpening how{clock, none, platform::kPrinterLines};
  auto port = platform::openPort(portName, how, error);
  ASSERT_TRUE(port) << error;
  platform::TracedPort traced(std::move(port), trace, clock, 1);
  romtools::Adapter adapter{&traced, &clock};
  romtools::installPortFaultStop("romtest");
  StopCatcher catcher;
  testing::internal::CaptureStderr();
  int code = stopCodeOf([&] {
    if (c.programming) {
      romtools::programByte(adapter, 0x5A, 10);
    } else {
      romtools::beginRead(adapter);
      romtools::readByte(adapter);
    }
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, c.number);
  EXPECT_EQ(err, "romtest: port " + portName + ": cannot " + c.access + ": " +
                     std::strerror(c.err) + "\n");
  int accesses = ppdev ? ppdev->accesses : 0;
#ifdef ROMBENCH_HAVE_GPIOD
  if (gpiod) accesses = gpiod->accesses;
#endif
  EXPECT_EQ(accesses, c.failAt + 1) << "nothing touched after the failed access";
  EXPECT_TRUE(traced.failed());
  trace.close();
  std::ifstream in(dir.at("trace.txt"));
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, c.failAt) << "the trace ends before the access that failed";
  EXPECT_TRUE(traced.release(error));
  if (ppdev) {
    EXPECT_EQ(ppdev->requests.back(), (unsigned long)PPRELEASE);
  }
#ifdef ROMBENCH_HAVE_GPIOD
  if (gpiod) {
    EXPECT_EQ(gpiod->log.back(), "close");
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Accesses, PortFault,
                         testing::Combine(testing::ValuesIn(kFaults), testing::ValuesIn(kGpio)),
                         [](const testing::TestParamInfo<std::tuple<FaultCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Gpio" : "Ppdev");
                         });

TEST(PortRelease, AFailedReleaseIsReportedOnce) {
  testsupport::ScratchDir dir("port_release_");
  std::ofstream(dir.at("parport")).put('\0');
  testsupport::FakePpdev fake;
  fake.releaseErrno = EIO;
  platform::VirtualClock clock;
  std::string error;
  platform::DeviceFactory none;
  platform::PortOpening how{clock, none, platform::kPrinterLines};
  auto port = platform::openPort(dir.at("parport"), how, error);
  ASSERT_TRUE(port) << error;
  port->writeData(0x40);
  EXPECT_FALSE(port->release(error));
  EXPECT_EQ(error, dir.at("parport") + ": cannot release the port: Input/output error");
  EXPECT_TRUE(port->release(error)) << "released once: the port is closed";
}

}  // namespace

namespace {

// Each register has its own ppdev request: a control value sent as data
// would drive the wrong lines of the board.
TEST(PortRequests, EachRegisterGoesThroughItsOwnRequest) {
  testsupport::ScratchDir dir("port_requests_");
  std::ofstream(dir.at("parport")).put('\0');
  testsupport::FakePpdev fake;
  platform::VirtualClock clock;
  std::string error;
  platform::DeviceFactory none;
  platform::PortOpening how{clock, none, platform::kPrinterLines};
  auto port = platform::openPort(dir.at("parport"), how, error);
  ASSERT_TRUE(port) << error;
  fake.requests.clear();
  port->writeData(0x40);
  port->readStatus();
  port->writeControl(0x01);
  EXPECT_EQ(fake.requests, (std::vector<unsigned long>{PPWDATA, PPRSTATUS, PPWCONTROL}));
  EXPECT_TRUE(port->release(error)) << error;
}

}  // namespace
