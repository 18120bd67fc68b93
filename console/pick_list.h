// The pick list with which the user chooses a program or a word list, and the overtype editor
// in which the options screen's answers are typed. Neither knows what its items or answers
// mean; the program loop decides what Enter, Esc, Home and End do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace console {

// Shows items[first .. first + count - 1] (item 1 is items[first]) in rowsPerColumn x columns,
// starting with the bar on startChoice; arrow keys move the bar, any other key ends the list.
// On return count holds the item under the bar and exitKey the key that ended the list. Every
// call lays the list out afresh from its arguments; there is no resuming of an earlier call.
void pickFromList(const std::vector<std::string>& items, std::size_t first, int startChoice,
                  int& count, platform::KeyCode& exitKey, std::uint8_t normalColour,
                  std::uint8_t barColour, int rowsPerColumn, int columns, int columnGap, int topRow,
                  int leftColumn);

// Edits text in place at the cursor in overtype: Left/Backspace and Right move, a character
// replaces the one under the cursor, Enter or Esc end the edit (the text keeps what was typed).
void editInPlace(std::string& text, std::uint8_t colour);

}  // namespace console
