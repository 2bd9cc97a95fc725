// Register trace: one line per port access,
//   <microseconds> <port> <register> <W|R> <value>
// microseconds counted from the opening of the program's first port.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

enum class Reg : char { Data = 'D', Status = 'S', Control = 'C' };

class Trace {
 public:
  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Opens the file named by the environment variable, if any (append mode).
  // Returns false with `error` set when it is named but cannot be opened.
  bool openFromEnv(const char* var, std::string& error);
  bool open(const std::string& path, std::string& error);
  bool enabled() const { return file_ != nullptr; }

  // The first call fixes time zero.
  void markOrigin(uint64_t nowNs);
  void record(uint64_t nowNs, int port, Reg reg, bool write, uint8_t value);
  // Closes the file. False, with `error` set ("path: reason"), when a line
  // could not be written: the trace is then incomplete.
  bool close(std::string& error);
  void close() {
    std::string ignored;
    close(ignored);
  }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int writeErrno_ = 0;  // first failed write, 0 if none
  bool haveOrigin_ = false;
  uint64_t originNs_ = 0;
};

}  // namespace platform
