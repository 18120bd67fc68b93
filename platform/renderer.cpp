#include "platform/renderer.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"

namespace platform {

namespace {

// ANSI colour number of each of the eight PC colours: the PC counts blue, green, red as bits
// 0, 1, 2; ANSI counts red, green, blue.
constexpr int AnsiColour[8] = {0 /*black*/, 4 /*blue*/,    2 /*green*/, 6 /*cyan*/,
                               1 /*red*/,   5 /*magenta*/, 3 /*brown*/, 7 /*light grey*/};

int foregroundCode(int pc) {
  return (pc < 8 ? 30 : 90) + AnsiColour[pc & 7];
}
int backgroundCode(int pc) {
  return (pc < 8 ? 40 : 100) + AnsiColour[pc & 7];
}

// SGR for going from the colours of attribute `from` (-1: unknown) to those of `to`, naming
// only the half that changes.
std::string colours(int from, int to) {
  const bool foreground = from < 0 || (from & 0x0F) != (to & 0x0F);
  const bool background = from < 0 || (from >> 4) != (to >> 4);
  std::string s = "\x1b[";
  if (foreground) s += std::to_string(foregroundCode(to & 0x0F));
  if (foreground && background) s += ';';
  if (background) s += std::to_string(backgroundCode(to >> 4));
  return s + 'm';
}

std::string countedSequence(int n, char final) {
  return "\x1b[" + (n > 1 ? std::to_string(n) : std::string()) + final;
}

const std::string& shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

// The UTF-8 bytes that show a cell: its own character, or the glyph of its code.
std::string glyphOf(const Cell& cell) {
  if (cell.glyph == 0) return std::string(cp437Glyph(cell.ch));
  const char32_t c = cell.glyph;
  std::string bytes;
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes += static_cast<char>(0xE0 | (c >> 12));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (c >> 18));
    bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
  return bytes;
}

struct FrameWriter {
  TerminalView& view;
  const Screen& wanted;
  std::string out;

  // The terminal row that shows screen row `row`.
  int terminalRow(int row) const {
    return view.leftOutRow != 0 && row > view.leftOutRow ? row - 1 : row;
  }

  // Cheapest way from column `from` to column `to` (both 1..80) within screen row `row`: a
  // relative move, or writing the cells in between again when they already show the colours in
  // effect.
  std::string horizontal(int row, int from, int to) const {
    if (to == from) return "";
    if (to < from) return shorter(countedSequence(from - to, 'D'), "\r" + horizontal(row, 1, to));
    const std::string forward = countedSequence(to - from, 'C');
    std::string rewrite;
    for (int c = from; c < to; ++c) {
      const Cell& cell = view.cells[row - 1][c - 1];
      if (cell.attr != view.attr) return forward;
      rewrite += glyphOf(cell);
      if (rewrite.size() >= forward.size()) return forward;
    }
    return rewrite;
  }

  // Moves to screen row `row` (on its terminal row), column `column`.
  void moveTo(int row, int column) {
    const int shown = terminalRow(row);
    if (view.row == shown && view.column == column) return;
    // Candidates, preferred first on equal length: CR and LFs, LFs alone, an absolute move.
    std::string best;
    if (view.row >= 1 && view.column >= 1 && shown >= view.row) {
      const std::string down(shown - view.row, '\n');
      best = "\r" + down + horizontal(row, 1, column);
      if (view.column <= ScreenColumns)  // not waiting to wrap: LF keeps the column
        best = shorter(best, down + horizontal(row, view.column, column));
    }
    std::string absolute = "\x1b[" + std::to_string(shown) + ";" + std::to_string(column) + "H";
    if (column == 1) absolute = shown == 1 ? "\x1b[H" : "\x1b[" + std::to_string(shown) + "H";
    out += best.empty() ? absolute : shorter(best, absolute);
    view.row = shown;
    view.column = column;
  }

  void writeCell(int row, int column) {
    const Cell& cell = wanted.cells[row - 1][column - 1];
    moveTo(row, column);
    if (cell.attr != view.attr) {
      out += colours(view.attr, cell.attr);
      view.attr = cell.attr;
    }
    out += glyphOf(cell);
    view.cells[row - 1][column - 1] = cell;
    view.column = column + 1;
  }

  void placeCursor() {
    if (wanted.cursorVisible) {
      moveTo(std::clamp(wanted.cursorRow, 1, ScreenRows),
             std::clamp(wanted.cursorColumn, 1, ScreenColumns));
      if (view.cursorShown != 1) out += "\x1b[?25h";
      view.cursorShown = 1;
    } else {
      if (view.cursorShown != 0) out += "\x1b[?25l";
      view.cursorShown = 0;
    }
  }
};

}  // namespace

void forgetView(TerminalView& view) {
  view = TerminalView{};
}

std::string renderFrame(TerminalView& view, const Screen& wanted) {
  FrameWriter w{view, wanted, {}};
  const bool repaint = !view.known;
  if (repaint) {
    w.out = "\x1b[0m\x1b[H\x1b[2J";
    view.attr = -1;
    view.row = 1;
    view.column = 1;
    view.known = true;
  }
  for (int r = 1; r <= ScreenRows; ++r) {
    if (r == view.leftOutRow) continue;
    for (int c = 1; c <= ScreenColumns; ++c)
      if (repaint || view.cells[r - 1][c - 1] != wanted.cells[r - 1][c - 1]) w.writeCell(r, c);
  }
  w.placeCursor();
  return w.out;
}

std::string renderSizeNote(int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  const std::string text = "QUERNAX needs a terminal of at least 80 x " +
                           std::to_string(LeastTerminalRows) + ". This one is " +
                           std::to_string(columns) + " x " + std::to_string(rows) + ".";
  // Break the text into lines of at most `columns` characters at the blanks.
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    while (word.size() > static_cast<std::size_t>(columns)) {  // a word wider than the screen
      if (!line.empty()) lines.push_back(line), line.clear();
      lines.push_back(word.substr(0, columns));
      word.erase(0, columns);
    }
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= static_cast<std::size_t>(columns)) {
      line += ' ' + word;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() > static_cast<std::size_t>(rows)) lines.resize(rows);

  std::string out = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
  const int top = (rows - static_cast<int>(lines.size())) / 2 + 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int column = (columns - static_cast<int>(lines[i].size())) / 2 + 1;
    out += "\x1b[" + std::to_string(top + static_cast<int>(i)) + ";" + std::to_string(column) +
           "H" + lines[i];
  }
  return out;
}

}  // namespace platform
