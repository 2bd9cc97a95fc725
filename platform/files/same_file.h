// Whether two names a program was given reach one file, so that it does not
// write one over the other.
#pragma once

namespace platform {

// True when `a` and `b` name the same file: the same device and inode once
// symbolic links are followed, or, for a file not made yet, the same name in
// the same folder (the folders compared once resolved). Hard links of one
// file are the same file.
bool sameFile(const char* a, const char* b);

}  // namespace platform
