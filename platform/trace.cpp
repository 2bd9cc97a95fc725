/*
 * Appends register accesses to a file as text lines and holds the first write error until close
 * reports it. With no file open, record does nothing and close succeeds.
 */
#include "platform/trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

Trace::~Trace() {
  close();
}

bool Trace::openFromEnv(const char* var, std::string& error) {
  const char* path = std::getenv(var);
  if (!path || !*path) return true;
  return open(path, error);
}

bool Trace::open(const std::string& path, std::string& error) {
  close();
  file_ = std::fopen(path.c_str(), "a");
  if (!file_) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  writeErrno_ = 0;
  return true;
}

void Trace::markOrigin(uint64_t nowNs) {
  if (haveOrigin_) return;
  haveOrigin_ = true;
  originNs_ = nowNs;
}

void Trace::record(uint64_t nowNs, int port, Reg reg, bool write, uint8_t value) {
  if (!file_) return;
  // A time before the origin counts as 0 instead of wrapping; 2500 ns after it gives 2.
  uint64_t us = nowNs >= originNs_ ? (nowNs - originNs_) / 1000u : 0;
  if (std::fprintf(file_, "%llu %d %c %c %02X\n", static_cast<unsigned long long>(us), port,
                   static_cast<char>(reg), write ? 'W' : 'R', value) < 0 &&
      writeErrno_ == 0)
    writeErrno_ = errno ? errno : EIO;
}

bool Trace::close(std::string& error) {
  if (!file_) return true;
  // fclose flushes the buffered lines, so a full disk may show only here; an earlier error is kept
  // as the first cause.
  if (std::fclose(file_) != 0 && writeErrno_ == 0) writeErrno_ = errno ? errno : EIO;
  file_ = nullptr;
  if (writeErrno_ == 0) return true;
  error = path_ + ": " + std::strerror(writeErrno_);
  return false;
}

}  // namespace platform
