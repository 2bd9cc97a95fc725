#include "romtools/common/size_question.h"

#include "romtools/common/console.h"
#include "romtools/common/tool_texts.h"

namespace romtools {

long askSizeBytes(const char* question) {
  writeLine(question);
  for (;;) {
    int sizeKb = readNumber();
    // A 16-bit byte count would wrap for these sizes; the adapter reads 32 k at most.
    if (sizeKb >= 0 && sizeKb <= texts::kMaxSizeKb) return long(sizeKb) * 1024;
    writeLine(texts::kSizeRefused);
    writeLine(question);
  }
}

}  // namespace romtools
