// Writing a record format through libsrecord.
#pragma once

#include <srecord/memory.h>

#include "romtools/romconv/formats.h"
#include "romtools/romconv/output_file.h"

namespace romconv {

// Writes `image` in `format` (a kRecords format that can be written) to
// `out`. A failed write is a file error; a report of the library (an image
// the format cannot hold) is a format error, with its text.
void writeRecords(const Format& format, const srecord::memory& image, OutputFile& out);

}  // namespace romconv
