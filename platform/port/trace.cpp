#include "platform/port/trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/quoted_name.h"

namespace platform {

namespace {

constexpr const char* kVcdEnding = ".vcd";

// True for a file name that asks for a Value Change Dump.
bool isVcdName(const std::string& path) {
  size_t n = std::strlen(kVcdEnding);
  return path.size() > n && path.compare(path.size() - n, n, kVcdEnding) == 0;
}

}  // namespace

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
  vcd_ = isVcdName(path);
  // A dump is one document: a second run cannot be appended to it.
  file_ = std::fopen(path.c_str(), vcd_ ? "w" : "a");
  if (!file_) {
    error = platform::shownName(path) + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  writeErrno_ = 0;
  dumpBegun_ = false;
  return true;
}

void Trace::noteFailure(bool ok) {
  if (!ok && writeErrno_ == 0) writeErrno_ = errno ? errno : EIO;
}

void Trace::beginDump() {
  if (dumpBegun_) return;
  dumpBegun_ = true;
  noteFailure(writer_.begin(file_, setup_));
}

uint64_t Trace::usSinceOrigin(uint64_t nowNs) const {
  return nowNs >= originNs_ ? (nowNs - originNs_) / 1000u : 0;
}

void Trace::markOrigin(uint64_t nowNs) {
  if (haveOrigin_) return;
  haveOrigin_ = true;
  originNs_ = nowNs;
}

void Trace::record(uint64_t nowNs, int port, Reg reg, bool write, uint8_t value) {
  if (!file_) return;
  uint64_t us = usSinceOrigin(nowNs);
  if (vcd_) {
    beginDump();
    noteFailure(writer_.record(us, port, reg, write, value));
    return;
  }
  noteFailure(std::fprintf(file_, "%llu %d %c %c %02X\n", static_cast<unsigned long long>(us), port,
                           static_cast<char>(reg), write ? 'W' : 'R', value) >= 0);
}

void Trace::recordFailure(uint64_t nowNs, int port, Reg reg) {
  if (!file_ || !vcd_) return;
  beginDump();
  noteFailure(writer_.recordFailure(usSinceOrigin(nowNs), port, reg));
}

bool Trace::close(std::string& error) {
  if (!file_) return true;
  if (vcd_) {
    beginDump();  // a run without accesses still gives a readable dump
    noteFailure(writer_.finish());
  }
  noteFailure(std::fclose(file_) == 0);
  file_ = nullptr;
  if (writeErrno_ == 0) return true;
  error = platform::shownName(path_) + ": " + std::strerror(writeErrno_);
  return false;
}

}  // namespace platform
