// The table of port back ends: which row a name takes, and the manual
// pages' lists of port names, read against the table.
#include "platform/port/port_backends.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(PortBackends, ANameTakesTheRowOfItsPrefixElseTheDevicePath) {
  struct Case {
    const char* name;
    const char* form;
  };
  const Case cases[] = {
      {"sim:mem.bin", "sim:FILE"},        {"sim:", "sim:FILE"},         {"io:0x378", "io:0xBASE"},
      {"/dev/parport0", "/dev/parportN"}, {"parport", "/dev/parportN"}, {"io", "/dev/parportN"},
      {"./sim:x", "/dev/parportN"},       {"SIM:x", "/dev/parportN"},
  };
  for (const Case& c : cases) EXPECT_STREQ(platform::portBackendFor(c.name).form, c.form) << c.name;
  int anyName = 0;
  for (const platform::PortBackend& b : platform::portBackends()) {
    if (!*b.prefix) ++anyName;
    EXPECT_EQ(std::string(b.form).rfind(b.prefix, 0), 0u) << b.form;
    EXPECT_EQ(b.simulated, std::string(b.prefix) == "sim:") << b.form;
  }
  EXPECT_EQ(anyName, 1) << "one back end takes the names of no other";
}

// The help's list of port names is one sentence: every form in the table's
// order, "or" before the last.
TEST(PortBackends, TheHelpNamesEveryFormWithOrBeforeTheLast) {
  std::string text = platform::portFormsText();
  auto rows = platform::portBackends();
  size_t at = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string word = std::string(i == 0                 ? ""
                                   : i + 1 == rows.size() ? " or "
                                                          : ", ") +
                       rows[i].form;
    EXPECT_EQ(text.compare(at, word.size(), word), 0) << text << " at " << word;
    at += word.size();
  }
  EXPECT_EQ(at, text.size()) << text;
}

// The text of a page with font changes and escapes taken out.
std::string pageText(const char* page) {
  std::ifstream in(std::string(ROMBENCH_SOURCE_DIR) + "/man/" + page);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = std::regex_replace(s.str(), std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  // ".BI /dev/parport N" sets its words apart in turn without a space.
  std::istringstream lines(text);
  std::string joined;
  for (std::string line; std::getline(lines, line); joined += line + "\n") {
    if (std::regex_match(line, std::regex(R"(\.(BI|IB|BR|RB|IR|RI) .*)")))
      line = std::regex_replace(line.substr(4), std::regex(" "), "");
  }
  return joined;
}

TEST(PortBackends, TheOverviewPageListsEveryBackEndWithItsLineOfHelp) {
  std::string text = pageText("rombench.7");
  size_t from = text.find(".SH PORT NAMES");
  ASSERT_NE(from, std::string::npos);
  from = text.find("\n_\n", from) + 3;
  std::istringstream table(text.substr(from, text.find(".TE", from) - from));
  std::vector<std::string> rows;
  for (std::string row; std::getline(table, row);)
    if (row.find(" (SMK only)") == std::string::npos) rows.push_back(row);
  // A back end built only where its library is found is listed all the same.
  size_t at = 0;
  for (const platform::PortBackend& b : platform::portBackends()) {
    while (at < rows.size() && rows[at].rfind(b.form, 0) != 0) ++at;
    ASSERT_LT(at, rows.size()) << b.form << " is not listed, or not in the table's order";
    EXPECT_EQ(rows[at].substr(rows[at].find('\t') + 1), b.help) << rows[at];
  }
}

TEST(PortBackends, EveryPageThatTakesAPortNamesEveryForm) {
  for (const char* page :
       {"romread.1", "romcomp.1", "romblank.1", "romprog.1", "SMK.1", "rombench.7"}) {
    std::string text = pageText(page);
    std::string flat = std::regex_replace(text, std::regex(R"(\n)"), "");
    for (const platform::PortBackend& b : platform::portBackends())
      EXPECT_NE(flat.find(b.form), std::string::npos) << page << " lacks " << b.form;
  }
}

}  // namespace
