#include "romtools/romconv/record_order.h"

#include <srecord/input/filter.h>
#include <srecord/record.h>

#include <cstdint>
#include <string>

namespace romconv {

namespace {

class OrderCheck final : public srecord::input_filter {
 public:
  explicit OrderCheck(pointer deeper) : input_filter(deeper) {}

  bool read(srecord::record& rec) override {
    if (!input_filter::read(rec)) return false;
    if (rec.get_type() != srecord::record::type_data) return true;
    uint64_t address = rec.get_address();
    uint64_t end = address + rec.get_length();
    // A record past the top comes as one record that runs past it, or as two,
    // the second from address 0, as the library splits it.
    bool wraps =
        end > kTop || (address == 0 && !topLine_.empty() && filename_and_line() == topLine_);
    topLine_.clear();
    if (wraps) {
      if (!wrapWarned_)
        warning("data record runs past address 0xFFFFFFFF; the bytes beyond it are at address 0");
      wrapWarned_ = true;
      expected_ = end > kTop ? end - kTop : end;
      return true;
    }
    if (address < expected_ && !orderWarned_) {
      warning("data records not in strictly ascending order (expected >= 0x%04llX, got 0x%04llX)",
              (unsigned long long)expected_, (unsigned long long)address);
      orderWarned_ = true;
    }
    expected_ = end;
    if (end == kTop) topLine_ = filename_and_line();
    return true;
  }

 private:
  static constexpr uint64_t kTop = uint64_t(1) << 32;
  uint64_t expected_ = 0;  // past the last record: up to 2^32
  bool orderWarned_ = false, wrapWarned_ = false;
  std::string topLine_;  // where the last record ended at the top, if it did
};

}  // namespace

srecord::input::pointer warnOutOfOrder(srecord::input::pointer deeper) {
  return srecord::input::pointer(new OrderCheck(deeper));
}

}  // namespace romconv
