/*
 * Folds ASCII case, turns hex digits into values and searches key tables linearly.
 */
#include "emuhost/smktext/keytable.h"

namespace smk {

uint8_t upcase(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? uint8_t(ch - 0x20) : ch;
}

int dispatchKey(const KeyEntry* table, uint8_t key) {
  for (; table->key != kTableEnd; ++table) {
    if (table->key == key) return table->handler;
  }
  return kNoMatch;
}

int hexDigitValue(uint8_t ch) {
  ch = upcase(ch);
  if (ch >= '0' && ch <= '9') return ch - 0x30;
  // An 'f' is now 0x46, and 0x46 - 0x37 is 15.
  if (ch >= 'A' && ch <= 'F') return ch - 0x37;
  return -1;
}

}  // namespace smk
