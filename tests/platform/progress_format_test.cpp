// The text of the status line: counts, a whole percentage, and times that
// keep their precision where the job is short, rounded to what they show.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/progress_line.h"

namespace {

// Checks the whole status line that platform::formatProgress writes, so labels, spacing and
// rounding are all pinned at once. Each table row holds the inputs and the exact text expected,
// and one test body runs them all. Durations are nanoseconds, written in the table as milliseconds
// times kMs.
constexpr uint64_t kMs = 1000000;
constexpr platform::ProgressLabels kBench = {"octets", "temps", "reste"};
constexpr platform::ProgressLabels kSmk = {"bytes", "elapsed", "left"};

struct FormatCase {
  const char* name;
  const platform::ProgressLabels* labels;
  // The time left is an input and need not follow from the other values: one row is half done
  // after 4.523 s yet has 9.999 s left.
  uint64_t done, total, elapsedNs, leftNs;
  const char* text;
};

class ProgressFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ProgressFormat, Reads) {
  const FormatCase& c = GetParam();
  char out[128];
  platform::formatProgress(out, sizeof out, *c.labels, c.done, c.total, c.elapsedNs, c.leftNs);
  EXPECT_EQ(std::string(out), c.text);
}

// The unit is chosen after rounding. 9999 ms would read 10.00 with two decimals, so it shows as
// 10.0s; 59940 ms stays 59.9s, but 59950 ms rounds to 60.0 and becomes 1:00. From there whole
// seconds are rounded: 204800 ms is 3:25. The percentage is cut instead, so 1023 of 1024 is 99%,
// and a total of 0 counts as 100%.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressFormat,
    ::testing::Values(FormatCase{"Start", &kBench, 0, 1024, 0, 204800 * kMs,
                                 "0/1024 octets  0%  temps 0.00s  reste 3:25"},
                      FormatCase{"PercentIsRoundedDown", &kBench, 1023, 1024, 204600 * kMs,
                                 200 * kMs, "1023/1024 octets  99%  temps 3:25  reste 0.20s"},
                      FormatCase{"UnderTenSecondsTwoDecimals", &kSmk, 65536, 131072, 4523 * kMs,
                                 9999 * kMs, "65536/131072 bytes  50%  elapsed 4.52s  left 10.0s"},
                      FormatCase{"UnderAMinuteOneDecimal", &kSmk, 1, 3, 59940 * kMs, 10000 * kMs,
                                 "1/3 bytes  33%  elapsed 59.9s  left 10.0s"},
                      FormatCase{"RoundedUpToAMinuteShowsMinutes", &kSmk, 1, 3, 59950 * kMs,
                                 9996 * kMs, "1/3 bytes  33%  elapsed 1:00  left 10.0s"},
                      FormatCase{"HoursOfA32KOctetRead", &kBench, 16384, 32768, 3276800 * kMs,
                                 3276800 * kMs,
                                 "16384/32768 octets  50%  temps 54:37  reste 54:37"},
                      FormatCase{"OverAnHour", &kBench, 30000, 32768, 6000 * 1000 * kMs,
                                 553600 * kMs,
                                 "30000/32768 octets  91%  temps 1:40:00  reste 9:14"},
                      FormatCase{"EmptyJobIsDone", &kBench, 0, 0, 0, 0,
                                 "0/0 octets  100%  temps 0.00s  reste 0.00s"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
