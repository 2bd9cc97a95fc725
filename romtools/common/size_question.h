// The size question of romread and romblank.
#pragma once

namespace romtools {

// Writes the question and reads sizes until one of 0 to 32 k-octets comes;
// returns the number of bytes to read.
long askSizeBytes(const char* question);

}  // namespace romtools
