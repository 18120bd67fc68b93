#include "console/pick_list.h"

#include <algorithm>
#include <string_view>

#include "console/screen.h"

namespace console {

namespace {

// One call of the pick list: the layout fixed at the start and the bar's position.
struct PickList {
  const std::string* item1 = nullptr;  // items[first], the text of item 1
  int count = 1;                       // number of items
  std::size_t width = 0;               // W: the length of item 1, the cells each item shows
  int rowsPerColumn = 1;
  int pageSize = 1;  // rowsPerColumn x columns
  int pitch = 1;     // W + column gap: from one column of the list to the next
  int topRow = 1;    // screen position of position 0
  int leftColumn = 1;
  std::uint8_t normalColour = 0;
  std::uint8_t barColour = 0;
  int current = 1;  // item under the bar, 1..count
  int top = 1;      // item shown at position 0
};

// Positions run down the first column, then down the next. Every position of the page is
// written, so nothing of an earlier page stays visible; the gaps between columns are not.
void drawPage(const PickList& list) {
  const std::string blanks(list.width, ' ');
  for (int p = 0; p < list.pageSize; ++p) {
    const int row = list.topRow + p % list.rowsPerColumn;
    const int column = list.leftColumn + (p / list.rowsPerColumn) * list.pitch;
    const int item = list.top + p;
    if (item > list.count) {
      writeAt(blanks, row, column, list.normalColour);
      continue;
    }
    const std::string_view text = cellPrefix(list.item1[item - 1], list.width);
    writeAt(text, row, column, item == list.current ? list.barColour : list.normalColour);
  }
}

// The page moves by one column when the bar has run off its end or before its start.
void pageCheckForward(PickList& list) {
  if (list.current - list.top >= list.pageSize) list.top += list.rowsPerColumn;
}
void pageCheckBack(PickList& list) {
  if (list.current < list.top) list.top -= list.rowsPerColumn;
}

// Moves the bar for an arrow key; false for any other key, which ends the list. `moved` is
// false when the bar stays where it was (Up on item 1, Down on the last item).
bool moveBar(PickList& list, KeyCode key, bool& moved) {
  moved = true;
  switch (key) {
    case platform::Key::Down:
      if (list.current == list.count) {
        moved = false;
      } else {
        ++list.current;
        pageCheckForward(list);
      }
      return true;
    case platform::Key::Up:
      if (list.current == 1) {
        moved = false;
      } else {
        --list.current;
        pageCheckBack(list);
      }
      return true;
    case platform::Key::Left:
      if (list.current > list.rowsPerColumn) {
        list.current -= list.rowsPerColumn;
        pageCheckBack(list);
      } else {
        list.current = 1;
        list.top = 1;
      }
      return true;
    case platform::Key::Right:
      list.current = std::min(list.current + list.rowsPerColumn, list.count);
      pageCheckForward(list);
      return true;
    default:
      return false;
  }
}

}  // namespace

void pickFromList(const std::vector<std::string>& items, std::size_t first, int startChoice,
                  int& count, platform::KeyCode& exitKey, std::uint8_t normalColour,
                  std::uint8_t barColour, int rowsPerColumn, int columns, int columnGap, int topRow,
                  int leftColumn) {
  if (first >= items.size()) return;  // no item 1: nothing to show or pick
  PickList list;
  list.item1 = &items[first];
  // Never more items than the array holds from item 1 on.
  list.count = std::clamp(count, 1, static_cast<int>(items.size() - first));
  list.width = cellCount(items[first]);
  list.rowsPerColumn = std::max(rowsPerColumn, 1);
  list.pageSize = list.rowsPerColumn * std::max(columns, 1);
  list.pitch = static_cast<int>(list.width) + columnGap;
  list.topRow = topRow;
  list.leftColumn = leftColumn;
  list.normalColour = normalColour;
  list.barColour = barColour;
  // The page is the page-sized block, counted from item 1, that holds the starting item.
  list.current = std::clamp(startChoice, 1, list.count);
  list.top = list.current - (list.current - 1) % list.pageSize;

  drawPage(list);
  for (;;) {
    // Keys typed ahead are taken in turn: the user may run the bar ahead of the screen.
    const KeyCode key = readKey();
    bool moved = false;
    if (key > 0 || !moveBar(list, key, moved)) {
      exitKey = key;
      count = list.current;
      return;
    }
    if (moved) drawPage(list);
  }
}

void editInPlace(std::string& text, std::uint8_t colour) {
  if (text.empty()) return;
  const int row = console.screen.cursorRow;
  const int column = console.screen.cursorColumn;
  const std::size_t last = text.size() - 1;
  std::size_t index = 0;
  cursorOn();

  bool redraw = true;
  for (;;) {
    if (redraw) {
      moveCursor(row, column + static_cast<int>(index));
      writeAt(text, row, column, colour);
    }
    const KeyCode key = readKey();
    redraw = true;
    switch (key) {
      case platform::Key::Left:
      case platform::Key::Backspace:
        // Moves back only; nothing is deleted.
        if (index == 0)
          redraw = false;
        else
          --index;
        break;
      case platform::Key::Right:
        if (index < last) ++index;
        break;
      case platform::Key::Enter:
      case platform::Key::Esc:
        // The text keeps what was typed; Esc does not undo.
        return;
      default:
        if (key <= 0) {
          redraw = false;  // other keys without a character are ignored
        } else {
          text[index] = static_cast<char>(key);  // overtype, control characters included
          if (index < last) ++index;
        }
        break;
    }
  }
}

}  // namespace console
