/*
 * Keeps the total and the nominal wait per unit of the current job in one static record, from
 * which showJobProgress works out the time spent and left. That record is set by beginJobProgress,
 * so it has to run before the first update. countValueTokens stands apart and only scans a file.
 */
#include "romtools/common/job_progress.h"

#include <cstdio>

#include "platform/terminal/progress_line.h"
#include "romtools/common/value_text.h"

namespace romtools {

namespace {

constexpr platform::ProgressLabels kLabels = {"octets", "temps", "reste"};

struct JobProgress {
  uint64_t total = 0;
  uint64_t unitNs = 0;
} job;

}  // namespace

void beginJobProgress(Adapter& adapter, uint64_t total, uint64_t unitNs) {
  // A job of nothing (size 0, a reference file that cannot be counted) shows no line.
  if (!platform::progressEnabled() || !adapter.clock || total == 0) return;
  job = {total, unitNs};
  platform::progressBegin(kLabels, total, adapter.clock->nowNs());
}

void showJobProgress(Adapter& adapter, uint64_t done) {
  if (!platform::progressEnabled() || !adapter.clock) return;
  // A count past the total gives 0 left instead of wrapping the unsigned subtraction.
  uint64_t left = done < job.total ? job.total - done : 0;
  platform::progressUpdate(done, done * job.unitNs, left * job.unitNs, adapter.clock->nowNs());
}

void endJobProgress() {
  platform::progressEnd();
}

uint64_t countValueTokens(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  uint64_t tokens = 0;
  bool inToken = false;
  int c;
  // The end mark is tested here because the blank test below would take it for a separator.
  while ((c = std::getc(f)) != EOF && c != kEndOfDataMark) {
    bool blank = c <= ' ';
    if (!blank && !inToken) ++tokens;
    inToken = !blank;
  }
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) return 0;
  return tokens ? tokens : 1;
}

}  // namespace romtools
