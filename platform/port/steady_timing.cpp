#include "platform/port/steady_timing.h"

#include <sched.h>
#include <sys/mman.h>

namespace platform {

SteadyTiming::SteadyTiming(bool wanted) {
  if (!wanted) return;
  // Pages are locked as they are touched, not all at once: a sanitizer's
  // reserved shadow would never fit.
  locked_ = ::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0;
  sched_param old{};
  int policy = ::sched_getscheduler(0);
  if (policy < 0 || ::sched_getparam(0, &old) != 0) return;
  sched_param param{};
  param.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
  // A child started meanwhile runs at the usual priority.
  if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) {
    realTime_ = true;
    oldPolicy_ = policy;
    oldPriority_ = old.sched_priority;
  }
}

SteadyTiming::~SteadyTiming() {
  if (realTime_) {
    sched_param param{};
    param.sched_priority = oldPriority_;
    ::sched_setscheduler(0, oldPolicy_, &param);
  }
  if (locked_) ::munlockall();
}

}  // namespace platform
