/*
 * Turns each nonzero error code from platform::OutputFile into a thrown ConvertError, so callers
 * see a failure as an exception carrying the path and error text.
 */
#include "romtools/romconv/output_file.h"

#include "romtools/romconv/convert_error.h"

namespace romconv {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  check(file_.open(path_.c_str()));
}

void OutputFile::check(int err) {
  if (err != 0) throw ConvertError{kExitFileError, path_ + ": " + platform::replaceErrorText(err)};
}

void OutputFile::write(const void* data, size_t size) {
  check(file_.write(data, size));
}

void OutputFile::commit() {
  check(file_.commit());
}

}  // namespace romconv
