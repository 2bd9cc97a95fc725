// Factories of libsrecord that its development package exports but declares
// in no installed header (Debian's libsrecord-dev 1.64 leaves out the
// Motorola S-record classes among others). Only the static create functions
// are named here, with the signatures the library exports.
#pragma once

#include <srecord/input/file.h>
#include <srecord/output/file.h>

#include <string>

namespace srecord {

class input_file_motorola {
 public:
  static input_file::pointer create(const std::string& file_name);
};
class output_file_motorola {
 public:
  static output::pointer create(const std::string& file_name);
};
class input_file_idt {
 public:
  static input_file::pointer create(const std::string& file_name);
};
class output_file_idt {
 public:
  static output::pointer create(const std::string& file_name);
};
class input_file_hexdump {
 public:
  static input_file::pointer create(const std::string& file_name);
};
class input_file_intel16 {
 public:
  static input_file::pointer create(const std::string& file_name);
};
class output_file_coe {
 public:
  static output::pointer create(const std::string& file_name);
};
class output_file_mem {
 public:
  static output::pointer create(const std::string& file_name);
};

// The program name in the library's own messages.
void progname_set(char* name);

}  // namespace srecord
