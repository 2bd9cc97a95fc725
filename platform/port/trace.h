// Register trace: every port access, as text lines
//   <microseconds> <port> <register> <W|R> <value>
// or, when the file name ends in ".vcd", as a Value Change Dump of the
// connector lines. Microseconds count from the opening of the program's
// first port.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/files/output_file.h"
#include "platform/port/vcd_writer.h"

namespace platform {

class Trace {
 public:
  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Opens the file named by the environment variable, if any. Text lines are
  // appended, each whole in one write, so that runs tracing to one file at
  // once keep their lines whole; a dump is written beside the file and
  // replaces it when whole (an old dump stays until then), and the old dump
  // is locked meanwhile: a second run finds it locked and is refused.
  // Returns false with `error` set when it is named but cannot be opened.
  bool openFromEnv(const char* var, std::string& error);
  bool open(const std::string& path, std::string& error);
  bool enabled() const { return file_ != nullptr || textFd_ >= 0; }
  bool isVcd() const { return vcd_; }

  // The header and the scopes of a dump, written before the first access;
  // set before the first record. Text lines do not use it.
  void describe(const TraceSetup& setup) { setup_ = setup; }

  // The first call fixes time zero.
  void markOrigin(uint64_t nowNs);
  void record(uint64_t nowNs, int port, Reg reg, bool write, uint8_t value);
  // An access that failed. The text lines, which hold accesses only, just
  // end; a dump gets a comment at that time.
  void recordFailure(uint64_t nowNs, int port, Reg reg);
  // Writes out what is held and syncs it: the trace so far is on the disk,
  // whole, however the program ends later. A dump so far is put in place
  // (as close does) and the accesses after it make a new dump that replaces
  // it when closed or flushed in turn. False, with `error` set as close
  // gives it, when a line could not be written since the last flush (close
  // then does not tell it again).
  bool flush(std::string& error);
  // Closes the file. False, with `error` set ("path: reason"), when a line
  // could not be written: the trace is then incomplete.
  bool close(std::string& error);
  void close() {
    std::string ignored;
    close(ignored);
  }
  // Closes the file without putting a dump in place: an old dump stays as
  // it was. Text lines not yet written are dropped.
  void abandon();

 private:
  void noteFailure(bool ok);
  uint64_t usSinceOrigin(uint64_t nowNs) const;
  void beginDump();
  bool openDump(std::string& error);
  void flushLines();

  std::FILE* file_ = nullptr;  // a dump, onto dump_
  OutputFile dump_;
  int lockFd_ = -1;           // the old dump, locked while the new one is written
  bool placeholder_ = false;  // made empty here (a dump's for the lock): abandon removes it
  int textFd_ = -1;           // text lines, appended
  // Whole lines not yet written: at most what a pipe takes in one piece.
  char lines_[4096];
  size_t linesUsed_ = 0;
  std::string path_;
  int writeErrno_ = 0;  // first failed write, 0 if none
  bool haveOrigin_ = false;
  uint64_t originNs_ = 0;
  bool vcd_ = false;
  bool dumpBegun_ = false;
  bool reopened_ = false;  // the dump open now was begun by flush
  TraceSetup setup_;
  VcdWriter writer_;
};

}  // namespace platform
