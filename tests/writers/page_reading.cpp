/*
 * Picks facts out of a parsed page by walking its elements, relying on how the page lays them out:
 * a listed line is the run of siblings behind its numbered anchor, and an entry is a paragraph
 * whose first bold text is the name. What is not found comes back as an empty list or nullptr.
 */
#include "tests/writers/page_reading.h"

namespace writers_test {

std::vector<LinePiece> linePieces(const Element& page, int n) {
  std::vector<LinePiece> pieces;
  const Element* number = page.byId("L" + std::to_string(n));
  if (!number || !number->parent) return pieces;
  const Element& parent = *number->parent;
  std::size_t k = 0;
  while (k < parent.children.size() && parent.children[k].get() != number) ++k;
  for (++k; k < parent.children.size(); ++k) {
    const Element& e = *parent.children[k];
    if (e.name == "#text") {
      // A line ends inside a text node: " = 1\n  " gives the piece " = 1" and stops the walk,
      // while a node that starts with the line end adds no piece.
      const std::size_t end = e.text.find('\n');
      if (end != 0) pieces.push_back(LinePiece{e.text.substr(0, end), "", "", false});
      if (end != std::string::npos) break;
      continue;
    }
    LinePiece piece{e.allText(), e.attribute("href"), e.attribute("class"), e.hasClass("c")};
    pieces.push_back(piece);
  }
  return pieces;
}

const Element* entryOf(const Element& page, const std::string& section, const std::string& name) {
  const Element* s = page.byId(section);
  if (!s) return nullptr;
  for (const Element* p : s->find("p")) {
    if (!p->hasClass("e")) continue;
    const std::vector<const Element*> bold = p->find("b");
    if (!bold.empty() && bold[0]->allText() == name) return p;
  }
  return nullptr;
}

EntryLines entryLines(const Element& entry) {
  EntryLines lines;
  std::vector<int>* last = nullptr;
  for (const auto& child : entry.children) {
    const Element& e = *child;
    if (e.name == "a" && e.attribute("href").rfind("#L", 0) == 0) {
      last = e.hasClass("d") ? &lines.definitions : &lines.uses;
      last->push_back(std::stoi(e.allText()));
    } else if (e.name == "small" && last) {
      // "x3": the line holds the name three times.
      const std::string text = e.allText();
      // The link has already added the line once, so "x3" adds two more copies to the list that
      // link went to.
      const int times = std::stoi(text.substr(text.find_first_of("0123456789")));
      for (int t = 1; t < times; ++t) last->push_back(last->back());
    }
  }
  return lines;
}

}  // namespace writers_test
