// The EPROM adapter with a memory, on the far side of a gpio-sim chip: it
// follows every line the kernel sets (the gpio_value events of a trace
// instance, read from its trace_pipe as they come) and answers the selected
// bit on ACK by writing the sim line's `pull` file, well within the 25 ms
// the tools wait. Physics as the board's: D6 rising resets the address, D5
// rising steps it, D0..D2 select the bit.
//
//   adapter_model TRACE_PIPE BASE SIM_DIR MEMORY_HEX
//
// BASE is the chip's first global GPIO number, SIM_DIR its sysfs directory
// with the sim_gpioN/pull files; the lines are the Raspberry Pi map's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kData[8] = {17, 18, 27, 22, 23, 24, 25, 4};  // D0..D7
constexpr unsigned kAck = 5;

void setPull(const std::string& dir, unsigned line, bool high) {
  std::string path = dir + "/sim_gpio" + std::to_string(line) + "/pull";
  int fd = ::open(path.c_str(), O_WRONLY);
  const char* v = high ? "pull-up" : "pull-down";
  if (fd < 0 || ::write(fd, v, std::strlen(v)) < 0) std::perror(path.c_str());
  if (fd >= 0) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::FILE* in = std::fopen(argv[1], "r");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  unsigned base = unsigned(std::atoi(argv[2]));
  std::string dir = argv[3];
  std::vector<unsigned> memory;
  for (const char* p = argv[4]; p[0] && p[1]; p += 2)
    memory.push_back(unsigned(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
  int level[64] = {};
  size_t address = 0;
  char line[512];
  while (std::fgets(line, sizeof line, in)) {
    const char* ev = std::strstr(line, "gpio_value: ");
    unsigned gpio;
    char kind[4];
    int value;
    if (!ev || std::sscanf(ev, "gpio_value: %u %3s %d", &gpio, kind, &value) != 3) continue;
    if (std::strcmp(kind, "set") != 0 || gpio < base || gpio >= base + 64) continue;
    unsigned offset = gpio - base;
    bool was = level[offset];
    level[offset] = value != 0;
    if (offset == kData[6] && !was && value) address = 0;
    if (offset == kData[5] && !was && value) address = (address + 1) % memory.size();
    int select = level[kData[0]] | level[kData[1]] << 1 | level[kData[2]] << 2;
    // Driven anew on every change of the data lines: the program's request
    // of ACK with a pull-up bias sets the sim's pull too.
    setPull(dir, kAck, (memory[address] >> select) & 1);
  }
  return 0;
}
