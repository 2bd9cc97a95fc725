/*
 * Keeps one constant table of file formats and answers from it which format has a given name,
 * which one a file's extension tells, and what the list for --formats says. A row joins the words
 * a user types with the libsrecord factories for that format, so a caller can open a file through
 * the row's function pointers without a switch over formats. Both lookups walk the table from the
 * top and return the first row that fits, or null. The rows live as long as the program, so
 * callers may keep these pointers and must not free them.
 */
#include "romtools/romconv/formats.h"

#include <srecord/input/file/ascii_hex.h>
#include <srecord/input/file/atmel_generic.h>
#include <srecord/input/file/binary.h>
#include <srecord/input/file/brecord.h>
#include <srecord/input/file/cosmac.h>
#include <srecord/input/file/dec_binary.h>
#include <srecord/input/file/emon52.h>
#include <srecord/input/file/fairchild.h>
#include <srecord/input/file/fastload.h>
#include <srecord/input/file/formatted_binary.h>
#include <srecord/input/file/four_packed_code.h>
#include <srecord/input/file/intel.h>
#include <srecord/input/file/logisim.h>
#include <srecord/input/file/mif.h>
#include <srecord/input/file/mips_flash.h>
#include <srecord/input/file/mos_tech.h>
#include <srecord/input/file/msbin.h>
#include <srecord/input/file/needham.h>
#include <srecord/input/file/os65v.h>
#include <srecord/input/file/ppb.h>
#include <srecord/input/file/ppx.h>
#include <srecord/input/file/signetics.h>
#include <srecord/input/file/spasm.h>
#include <srecord/input/file/spectrum.h>
#include <srecord/input/file/stewie.h>
#include <srecord/input/file/tektronix.h>
#include <srecord/input/file/tektronix_extended.h>
#include <srecord/input/file/ti_tagged.h>
#include <srecord/input/file/ti_tagged_16.h>
#include <srecord/input/file/ti_txt.h>
#include <srecord/input/file/trs80.h>
#include <srecord/input/file/vmem.h>
#include <srecord/input/file/wilson.h>
#include <srecord/output/file/aomf.h>
#include <srecord/output/file/ascii_hex.h>
#include <srecord/output/file/asm.h>
#include <srecord/output/file/atmel_generic.h>
#include <srecord/output/file/basic.h>
#include <srecord/output/file/brecord.h>
#include <srecord/output/file/c.h>
#include <srecord/output/file/cosmac.h>
#include <srecord/output/file/dec_binary.h>
#include <srecord/output/file/emon52.h>
#include <srecord/output/file/fairchild.h>
#include <srecord/output/file/fastload.h>
#include <srecord/output/file/formatted_binary.h>
#include <srecord/output/file/forth.h>
#include <srecord/output/file/four_packed_code.h>
#include <srecord/output/file/hexdump.h>
#include <srecord/output/file/intel.h>
#include <srecord/output/file/intel16.h>
#include <srecord/output/file/logisim.h>
#include <srecord/output/file/mif.h>
#include <srecord/output/file/mips_flash.h>
#include <srecord/output/file/mos_tech.h>
#include <srecord/output/file/msbin.h>
#include <srecord/output/file/needham.h>
#include <srecord/output/file/os65v.h>
#include <srecord/output/file/ppb.h>
#include <srecord/output/file/ppx.h>
#include <srecord/output/file/signetics.h>
#include <srecord/output/file/spasm.h>
#include <srecord/output/file/spectrum.h>
#include <srecord/output/file/stewie.h>
#include <srecord/output/file/tektronix.h>
#include <srecord/output/file/tektronix_extended.h>
#include <srecord/output/file/ti_tagged.h>
#include <srecord/output/file/ti_tagged_16.h>
#include <srecord/output/file/ti_txt.h>
#include <srecord/output/file/trs80.h>
#include <srecord/output/file/vhdl.h>
#include <srecord/output/file/vmem.h>
#include <srecord/output/file/wilson.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/files/path_parts.h"
#include "romtools/romconv/srecord_extra.h"

namespace romconv {

namespace {

using srecord::input;
using srecord::output;

// Wraps T::create in a plain function of exactly the type Format::openInput holds, so that each
// reader class gives one address to put in the table. The return statement also turns whatever
// pointer type the class hands back into input::pointer.
template <class T>
input::pointer in(const std::string& path) {
  return T::create(path);
}
template <class T>
output::pointer out(const std::string& path) {
  return T::create(path);
}
// The byte order is a template argument because a plain function pointer can carry no data: each
// pair of class and order becomes a function of its own, and the table picks one by its address.
template <class T, srecord::endian_t kEnd>
input::pointer inEndian(const std::string& path) {
  return T::create(path, kEnd);
}
template <class T, srecord::endian_t kEnd>
output::pointer outEndian(const std::string& path) {
  return T::create(path, kEnd);
}
// The MIPS Flash classes tell the byte order by the name of the factory, not by an argument, so
// inEndian and outEndian cannot build them and four small functions stand in.
input::pointer mipsBeIn(const std::string& p) {
  return srecord::input_file_mips_flash::create_be(p);
}
input::pointer mipsLeIn(const std::string& p) {
  return srecord::input_file_mips_flash::create_le(p);
}
output::pointer mipsBeOut(const std::string& p) {
  return srecord::output_file_mips_flash::create_be(p);
}
output::pointer mipsLeOut(const std::string& p) {
  return srecord::output_file_mips_flash::create_le(p);
}

using namespace srecord;
// For rows of this kind a null factory is what makes the format one-way, as readable() and
// writable() look at the pointers. Rows of the other kinds count as going both ways whatever their
// pointers: "rom" has two nulls and is still listed as in/out. Code that calls a factory must
// therefore look at the kind or the pointer first.
constexpr auto kRec = Format::kRecords;
// These two serve as template arguments in the table, so they have to be compile-time constants.
constexpr auto kBig = srecord::endian_big;
constexpr auto kLittle = srecord::endian_little;

// The names are those of srec_cat's format options.
const Format kFormats[] = {
    {"rom", "rom", Format::kRomText, nullptr, nullptr, 32,
     "ROM image text file of the bench tools"},
    {"binary", "bin img raw", Format::kBinary, in<input_file_binary>, nullptr, 32, "raw bytes"},
    {"intel", "hex ihx ihex mcs", kRec, in<input_file_intel>, out<output_file_intel>, 32,
     "Intel Hex"},
    {"motorola", "s19 s28 s37 srec mot s sx", kRec, in<input_file_motorola>,
     out<output_file_motorola>, 32, "Motorola S-record"},
    // libsrecord 1.64 reads an AOMF file without end: written only.
    {"aomf", "", kRec, nullptr, out<output_file_aomf>, 32, "Intel OMF-51"},
    {"ascii-hex", "", kRec, in<input_file_ascii_hex>, out<output_file_ascii_hex>, 32, "ASCII-Hex"},
    {"asm", "asm", kRec, nullptr, out<output_file_asm>, 32, "assembler source"},
    // srec_cat's atmel-generic is little-endian, its spasm big-endian.
    {"atmel-generic", "", kRec, inEndian<input_file_atmel_generic, kLittle>,
     outEndian<output_file_atmel_generic, kLittle>, 32, "Atmel generic, little-endian"},
    {"atmel-generic-be", "", kRec, inEndian<input_file_atmel_generic, kBig>,
     outEndian<output_file_atmel_generic, kBig>, 32, "Atmel generic, big-endian"},
    {"atmel-generic-le", "", kRec, inEndian<input_file_atmel_generic, kLittle>,
     outEndian<output_file_atmel_generic, kLittle>, 32, "Atmel generic, little-endian"},
    {"basic", "", kRec, nullptr, out<output_file_basic>, 32, "BASIC DATA statements"},
    {"b-record", "", kRec, in<input_file_brecord>, out<output_file_brecord>, 32,
     "Freescale MC68EZ328 B-record"},
    {"c-array", "c", kRec, nullptr, out<output_file_c>, 32, "C array definition"},
    {"coe", "coe", kRec, nullptr, out<output_file_coe>, 32, "Xilinx coefficient file"},
    {"cosmac", "", kRec, in<input_file_cosmac>, out<output_file_cosmac>, 32, "RCA Cosmac"},
    {"dec-binary", "", kRec, in<input_file_dec_binary>, out<output_file_dec_binary>, 32,
     "DEC binary (XXDP)"},
    {"emon52", "", kRec, in<input_file_emon52>, out<output_file_emon52>, 16, "Elektor EMON52"},
    {"fairchild", "", kRec, in<input_file_fairchild>, out<output_file_fairchild>, 16,
     "Fairchild Fairbug"},
    {"fast-load", "", kRec, in<input_file_fastload>, out<output_file_fastload>, 32,
     "LSI Logic Fast Load"},
    {"formatted-binary", "", kRec, in<input_file_formatted_binary>,
     out<output_file_formatted_binary>, 32, "Formatted Binary"},
    {"forth", "", kRec, nullptr, out<output_file_forth>, 32, "FORTH source"},
    {"four-packed-code", "", kRec, in<input_file_four_packed_code>,
     out<output_file_four_packed_code>, 32, "Four Packed Code"},
    {"hexdump", "", kRec, in<input_file_hexdump>, out<output_file_hexdump>, 32, "hexadecimal dump"},
    {"idt", "", kRec, in<input_file_idt>, out<output_file_idt>, 32, "IDT/sim binary"},
    {"intel16", "", kRec, in<input_file_intel16>, out<output_file_intel16>, 32,
     "Intel Hex, 16-bit words"},
    {"logisim", "", kRec, in<input_file_logisim>, out<output_file_logisim>, 32, "Logisim"},
    {"mem", "mem", kRec, nullptr, out<output_file_mem>, 32, "Lattice memory initialisation"},
    {"mif", "mif", kRec, in<input_file_mif>, out<output_file_mif>, 32,
     "Memory Initialization File"},
    {"mips-flash-be", "", kRec, mipsBeIn, mipsBeOut, 32, "MIPS Flash, big-endian"},
    {"mips-flash-le", "", kRec, mipsLeIn, mipsLeOut, 32, "MIPS Flash, little-endian"},
    {"mos-technologies", "", kRec, in<input_file_mos_tech>, out<output_file_mos_tech>, 16,
     "MOS Technology"},
    {"msbin", "", kRec, in<input_file_msbin>, out<output_file_msbin>, 32,
     "Windows CE binary image"},
    {"needham-hexadecimal", "", kRec, in<input_file_needham>, out<output_file_needham>, 32,
     "Needham Electronics"},
    {"ohio-scientific", "", kRec, in<input_file_os65v>, out<output_file_os65v>, 16,
     "Ohio Scientific 65V"},
    {"ppb", "", kRec, in<input_file_ppb>, out<output_file_ppb>, 32, "Stag Prom Programmer binary"},
    {"ppx", "", kRec, in<input_file_ppx>, out<output_file_ppx>, 32, "Stag Prom Programmer hex"},
    {"signetics", "", kRec, in<input_file_signetics>, out<output_file_signetics>, 16, "Signetics"},
    {"spasm", "", kRec, inEndian<input_file_spasm, kBig>, outEndian<output_file_spasm, kBig>, 16,
     "SPASM, big-endian"},
    {"spasm-be", "", kRec, inEndian<input_file_spasm, kBig>, outEndian<output_file_spasm, kBig>, 16,
     "SPASM, big-endian"},
    {"spasm-le", "", kRec, inEndian<input_file_spasm, kLittle>,
     outEndian<output_file_spasm, kLittle>, 16, "SPASM, little-endian"},
    {"spectrum", "", kRec, in<input_file_spectrum>, out<output_file_spectrum>, 32,
     "Spectrum (decimal and binary)"},
    {"stewie", "", kRec, in<input_file_stewie>, out<output_file_stewie>, 32, "Stewie's S-record"},
    {"tektronix", "tek", kRec, in<input_file_tektronix>, out<output_file_tektronix>, 16,
     "Tektronix hex"},
    {"tektronix-extended", "", kRec, in<input_file_tektronix_extended>,
     out<output_file_tektronix_extended>, 32, "Tektronix extended hex"},
    {"ti-tagged", "", kRec, in<input_file_ti_tagged>, out<output_file_ti_tagged>, 16,
     "Texas Instruments tagged"},
    {"ti-tagged-16", "", kRec, in<input_file_ti_tagged_16>, out<output_file_ti_tagged_16>, 16,
     "Texas Instruments SDSMAC 320"},
    {"ti-txt", "", kRec, in<input_file_ti_txt>, out<output_file_ti_txt>, 32,
     "Texas Instruments MSP430 text"},
    {"trs80", "", kRec, in<input_file_trs80>, out<output_file_trs80>, 16, "TRS-80 binary"},
    {"vhdl", "vhd vhdl", kRec, nullptr, out<output_file_vhdl>, 32, "VHDL source"},
    {"vmem", "vmem", kRec, in<input_file_vmem>, out<output_file_vmem>, 32, "Verilog VMEM"},
    {"wilson", "", kRec, in<input_file_wilson>, out<output_file_wilson>, 32, "Wilson Hexadecimal"},
};

std::string lower(std::string_view s) {
  std::string r(s);
  // The cast comes first because std::tolower is undefined for negative values, which a plain char
  // above 0x7F can be.
  for (char& c : r) c = char(std::tolower(uint8_t(c)));
  return r;
}

// Compares whole words only, and exactly, so `word` must already be in lower case. With "hex ihx
// ihex mcs" and "ihex" it drops "hex " and "ihx " and then matches; "he" would match nothing.
// `words` may be empty, which lists nothing, but not null.
bool listed(const char* words, const std::string& word) {
  std::string_view rest = words;
  while (!rest.empty()) {
    size_t blank = rest.find(' ');
    // For the last word `blank` is npos, and substr then takes all that is left, so that word
    // needs no case of its own.
    if (rest.substr(0, blank) == word) return true;
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return false;
}

}  // namespace

// Only the caller's name is lowered, so a name in the table must be in lower case to be found.
// Extensions are not looked at: "intel" and "INTEL" give the Intel Hex row, "hex" gives null.
const Format* findFormat(std::string_view name) {
  std::string key = lower(name);
  // The short name is swapped before the search and has no row, so formatList does not show it as
  // a format of its own.
  if (key == "srec") key = "motorola";  // the common short name
  for (const Format& f : kFormats)
    if (key == f.name) return &f;
  return nullptr;
}

// Goes by the last dot of the base name: "IMAGE.HEX" gives "hex" and so the intel row, while
// "image.hex.bak" gives "bak" and null. The row found may go one way only, as "c" does, which is
// written but not read; the caller has to ask readable() or writable().
const Format* formatOfPath(std::string_view path) {
  std::string_view base = platform::baseName(path);
  size_t dot = base.rfind('.');
  // A name that only begins with a dot, such as ".hex", is a hidden file without an extension.
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  std::string ext = lower(base.substr(dot + 1));
  // A name that ends in a dot, such as "image.", tells no format.
  if (ext.empty()) return nullptr;
  // No extension stands in two rows at present. If one did, the upper row would win here while
  // formatList showed it in both.
  for (const Format& f : kFormats)
    if (listed(f.extensions, ext)) return &f;
  return nullptr;
}

// The order of the lines is that of the table, and each line is laid out for a fixed-width screen.
std::string formatList() {
  std::string text;
  for (const Format& f : kFormats) {
    std::string line = "  ";
    line += f.name;
    // Pads the name to column 24, yet leaves at least one blank after a longer one: "  intel" has
    // 7 characters and grows to 24, while a line of 24 would grow to 25. The explicit size_t is
    // needed because std::max takes both arguments as one type.
    line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
    // The three texts are all eight characters long, which keeps the descriptions in line. The
    // last one is chosen without asking writable(), so a row must go at least one way.
    line += f.readable() && f.writable() ? "in/out  " : f.readable() ? "in      " : "out     ";
    line += f.description;
    std::string_view rest = f.extensions;
    // The first separator opens the bracket and later ones are a blank, as in " (.hex .ihx .ihex
    // .mcs)". The bracket is closed inside the loop, after the last word, so a format without
    // extensions gets no brackets at all.
    for (const char* sep = " ("; !rest.empty(); sep = " ") {
      size_t blank = rest.find(' ');
      line += sep;
      line += '.';
      line += rest.substr(0, blank);
      // The case for npos is needed: npos + 1 is 0, and substr(0) would give the same word again
      // without end.
      rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
      if (rest.empty()) line += ')';
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace romconv
