#include "romtools/romconv/record_order.h"

#include <srecord/input/filter.h>
#include <srecord/record.h>

#include <cstdint>

namespace romconv {

namespace {

class OrderCheck final : public srecord::input_filter {
 public:
  explicit OrderCheck(pointer deeper) : input_filter(deeper) {}

  bool read(srecord::record& rec) override {
    if (!input_filter::read(rec)) return false;
    if (rec.get_type() != srecord::record::type_data || warned_) return true;
    uint64_t address = rec.get_address();
    if (address < expected_) {
      warning("data records not in strictly ascending order (expected >= 0x%04llX, got 0x%04llX)",
              (unsigned long long)expected_, (unsigned long long)address);
      warned_ = true;
    }
    expected_ = address + rec.get_length();
    return true;
  }

 private:
  uint64_t expected_ = 0;  // past the last record: up to 2^32
  bool warned_ = false;
};

}  // namespace

srecord::input::pointer warnOutOfOrder(srecord::input::pointer deeper) {
  return srecord::input::pointer(new OrderCheck(deeper));
}

}  // namespace romconv
