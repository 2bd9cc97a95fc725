// The one stand-in for the terminal under SMK's full-screen views: it shows
// nothing, types a script of keys (or what a key source gives) and, when
// asked, keeps what each key found on the screen. Used by the tests and the
// fuzz targets alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emuhost/ui/editor.h"
#include "emuhost/smktext/text.h"
#include "platform/terminal/terminal.h"

namespace smktest {

class FakeDisplay : public platform::Display {
 public:
  std::vector<uint8_t> keys;  // typed in turn; after them every key is Esc
  size_t next = 0;
  // When set, each key comes from here instead of the script.
  std::function<int()> keySource;
  // Called with the index of each scripted key before it is handed out.
  std::function<void(size_t)> onKey;
  bool colours = true;
  bool isActive = false;
  // Keeps lastShown, screens and editors; off where nothing may be allocated.
  bool record = true;
  int takeOvers = 0, giveBacks = 0, shows = 0, pastEnd = 0;
  // Video memory as the display last saw it.
  std::vector<uint16_t> lastShown;
  // Video memory and editor state when each key was asked for: entry i is the
  // state after the first i keys.
  std::vector<std::vector<uint16_t>> screens;
  std::vector<smk::EditorState> editors;

  bool takeOver(std::string&) override {
    isActive = true;
    ++takeOvers;
    return true;
  }
  void giveBack() override {
    if (isActive) ++giveBacks;
    isActive = false;
  }
  bool active() const override { return isActive; }
  bool hasColours() const override { return colours; }
  void show(const uint16_t* cells) override {
    ++shows;
    if (record) lastShown.assign(cells, cells + platform::kScreenCells);
  }
  int readKey(int) override {
    if (record) {
      screens.emplace_back(smk::screen.videoMemory,
                           smk::screen.videoMemory + platform::kScreenCells);
      editors.push_back(smk::editor);
    }
    if (onKey) onKey(next);
    if (keySource) return keySource();
    if (next < keys.size()) return keys[next++];
    if (++pastEnd > 1000) throw std::runtime_error("view does not end on Esc");
    return platform::key::kEsc;
  }
};

}  // namespace smktest
