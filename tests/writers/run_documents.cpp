/*
 * Runs the whole program in the current directory with scripted keys, and keeps what the writers
 * need before the run's global state is reset. The terminal copies reports, names and lines while
 * the run waits for a key; afterwards the printed reports are read from disk and the pointers are
 * set to the copies. The second half parses written HTML into a tree of elements, strictly and
 * without repair, and on top of it checks that ids are unique and that links have targets.
 */
#include "tests/writers/run_documents.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>

#include "console/screen.h"
#include "output/text_file.h"
#include "platform/keys.h"
#include "platform/scripted_terminal.h"
#include "run/browsable_documents.h"
#include "run/startup.h"
#include "scanner/tokenizer.h"
#include "state/settings.h"
#include "tests/support/test_support.h"

namespace writers_test {

namespace {

// A scripted terminal that keeps a copy of the values of the reports made, of the spellings and
// of the lines and names the pass kept, at the end of the program.
class KeepingTerminal : public platform::ScriptedTerminal {
 public:
  explicit KeepingTerminal(RunDocuments& into) : into_(into) {}
  // At the end-of-program wait the reports and the spellings are all there; at the next pick
  // the spellings are gone.
  void keepNames() {
    const xref::ReportState& reports = xref::report;
    // Called at every read of a key, so also before any report exists; there is nothing to keep
    // then.
    if (!reports.userLabelsMade && !reports.reservedWordsMade) return;
    // A later read may find the names already cleared. The fuller copy taken before must not be
    // overwritten by it.
    if (scanner::refs.names.size() < into_.names.size()) return;
    into_.names = scanner::refs.names;
    if (reports.userLabelsMade) into_.user = reports.userLabels;
    if (reports.reservedWordsMade) into_.reserved = reports.reservedWords;
    into_.userMade = reports.userLabelsMade;
    into_.reservedMade = reports.reservedWordsMade;
    into_.documents.maxRefs = state::settings.MaxRefs;
    into_.documents.dateStamp = state::settings.DateTimeStamp;
    into_.documents.lines = run::browsable.documents.lines;
    into_.documents.text = run::browsable.documents.text;
    into_.documents.names = run::browsable.documents.names;
  }

 private:
  RunDocuments& into_;
};

// How the source pass takes a listing copy, worked out apart from it: a comment ('note, after
// any blanks), a REM line, or a code line.
writers::LineKind classifyLine(const std::string& copy) {
  // Blanks and zero bytes are dropped at both ends, so a REM with only blanks behind it is left as
  // the bare three letters.
  std::size_t begin = 0, end = copy.size();
  while (begin < end && (copy[begin] == ' ' || copy[begin] == '\0')) ++begin;
  while (end > begin && (copy[end - 1] == ' ' || copy[end - 1] == '\0')) --end;
  const std::string_view source(copy.data() + begin, end - begin);
  if (!source.empty() && source[0] == '\'') return writers::LineKind::Comment;
  using scanner::detail::startsWithNoCase;
  // The word must be followed by a blank or stand alone: "rem x" and "REM" are REM lines, "REMARK
  // = 1" is code.
  const bool rem = source.size() >= 4 ? startsWithNoCase(source.data(), source.size(), "REM ")
                                      : source.size() == 3 &&
                                            startsWithNoCase(source.data(), source.size(), "REM");
  return rem ? writers::LineKind::Rem : writers::LineKind::Code;
}

// The listing copy of a line: leading TABs become three blanks each, an empty line one blank.
std::string listingCopy(const std::string& raw) {
  std::size_t tabs = 0;
  while (tabs < raw.size() && raw[tabs] == '\t') ++tabs;
  // Only the TABs at the start are replaced: two of them before "x" give six blanks and "x", and a
  // TAB further on stays.
  std::string copy = std::string(tabs * 3, ' ') + raw.substr(tabs);
  if (copy.empty()) copy = " ";
  return copy;
}

// A report that the answers did not ask for leaves no file; it reads as an empty text.
std::string readIfThere(const std::string& name) {
  return testing_support::fileExists(name) ? testing_support::readFile(name) : "";
}

}  // namespace

std::vector<ListedLine> programLines(const std::string& name) {
  std::vector<ListedLine> lines;
  output::ReaderState reader;
  bool atEnd = false;
  while (true) {
    const std::string& raw = output::readTextLine(reader, name, atEnd);
    // The end is told by the flag and not by an empty text, since an empty line of the program
    // must still be listed.
    if (atEnd) break;
    ListedLine line;
    line.text = listingCopy(raw);
    line.kind = classifyLine(line.text);
    lines.push_back(std::move(line));
  }
  output::readTextLine(reader, "", atEnd);
  return lines;
}

std::vector<std::uint32_t> listingPages(const std::string& lst, std::size_t lineCount) {
  // A line that the listing does not show keeps page 0.
  std::vector<std::uint32_t> pages(lineCount, 0);
  std::uint32_t page = 0;
  std::size_t next = 0;  // the first program line not yet found
  for (std::size_t at = 0; at < lst.size();) {
    std::size_t end = lst.find("\r\n", at);
    if (end == std::string::npos) end = lst.size();
    const std::string line = lst.substr(at, end - at);
    at = end + 2;
    const std::size_t pageWord = line.find("Page ");
    // "Page " counts as the page number line only with nothing but blanks before it, so a program
    // line holding the word is not taken for one.
    if (pageWord != std::string::npos && line.find_first_not_of(' ') == pageWord) {
      page = static_cast<std::uint32_t>(std::stoul(line.substr(pageWord + 5)));
      continue;
    }
    // A listing line: four places of line number, two blanks; a folded part has no number.
    if (line.size() < 6 || line.compare(4, 2, "  ") != 0) continue;
    const std::string field = line.substr(0, 4);
    // A field of four blanks is a folded part, and one with other characters is a heading or other
    // text; neither starts a program line.
    if (field == "    " || field.find_first_not_of(" 0123456789") != std::string::npos) continue;
    const int shown = std::stoi(field);
    while (next < lineCount && static_cast<int>((next + 1) % 10000) != shown) ++next;
    if (next < lineCount) pages[next++] = page;
  }
  return pages;
}

std::unique_ptr<RunDocuments> runExistingProgram(const std::string& name,
                                                 const std::string& answers, bool extended) {
  auto run = std::make_unique<RunDocuments>();
  KeepingTerminal terminal(*run);
  // The program pick (the bar from "...End Pgm...." down to the program), the end-of-program
  // wait, then Esc at the next pick ends the run.
  std::vector<std::string> programs;
  {
    DIR* dir = opendir(".");
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n.size() > 4 && state::upperCased(n.substr(n.size() - 4)) == ".BAS")
        programs.push_back(n);
    }
    closedir(dir);
  }
  std::vector<std::string> sorted = programs;
  // The index in this order becomes the number of key presses, so it has to agree with the order
  // of the pick list. Names are compared padded with blanks to at least 12 characters.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    std::string pa = a, pb = b;
    pa.resize(std::max<std::size_t>(pa.size(), 12), ' ');
    pb.resize(std::max<std::size_t>(pb.size(), 12), ' ');
    return pa < pb;
  });
  const auto position = std::find(sorted.begin(), sorted.end(), name) - sorted.begin();
  // Without this check the keys would go to some other entry of the list; the caller gets nullptr
  // instead.
  if (position == static_cast<long>(sorted.size())) return nullptr;  // not a program here
  // One press more than the index, as the bar starts above the first program: index 2 takes three
  // presses.
  for (long k = 0; k <= position; ++k) terminal.push(platform::Key::Down);
  terminal.push(platform::Key::Enter);
  terminal.push(platform::Key::Enter);
  terminal.push(platform::Key::Esc);
  terminal.onRead = [&](const platform::Screen&) { terminal.keepNames(); };
  // A fixed clock keeps the date stamp the same in every run. It is set before the run and taken
  // away after it, so that later code sees the real time.
  platform::setFixedLocalTime(&FixedTime);
  // The page, made only for it, makes the pass keep the lines and every name of them that the
  // writers are handed.
  run::runQuernax("O=" + answers, terminal,
                  state::ProgramOptions{.extended = extended, .html = true});
  // Comes after the run has ended and the terminal has made its copies, because it clears the
  // state they were taken from. The next run in the same process then starts afresh.
  run::resetAllState();
  // The terminal is a local of this function; the console must not keep a pointer to it beyond the
  // return.
  console::console.terminal = nullptr;
  platform::setFixedLocalTime(nullptr);
  // Removed so that the link check at the end of a test sees only the pages the test itself
  // writes.
  std::remove(writers::documentName(name, "HTML").c_str());

  RunDocuments& r = *run;
  writers::ProgramDocuments& d = r.documents;
  d.programName = name;
  d.extended = extended;
  // The base keeps its dot and the extension follows the case of the last letter: "GUESS.BAS"
  // gives "GUESS.LST", "shapes.bas" gives "shapes.lst".
  const std::string base = name.substr(0, name.size() - 3);
  const bool lower = name.back() == 's';
  r.lst = readIfThere(base + (lower ? "lst" : "LST"));
  r.xrf = readIfThere(base + (lower ? "xrf" : "XRF"));
  r.rwd = readIfThere(base + (lower ? "rwd" : "RWD"));
  if (r.userMade) {
    // The copied report is pointed at the copied names, because the scanner's own are reset by
    // now. These pointers lead into the object itself, so it is handed on by unique_ptr and must
    // not be copied or moved.
    r.user.names = &r.names;
    d.userLabels = &r.user;
  }
  if (r.reservedMade) {
    r.reserved.names = &r.names;
    d.reservedWords = &r.reserved;
  }
  return run;
}

std::unique_ptr<RunDocuments> runProgram(const std::string& name,
                                         const std::vector<std::string>& lines,
                                         const std::string& answers, bool extended) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  testing_support::writeFile(name, text);
  return runExistingProgram(name, answers, extended);
}

// ---- Reading HTML ----

bool Element::hasClass(const std::string& c) const {
  // Blanks around both sides make the match one of whole words: "d" is found in "c d" but not in
  // "cd".
  const std::string classes = " " + attribute("class") + " ";
  return classes.find(" " + c + " ") != std::string::npos;
}

std::string Element::allText() const {
  if (name == "#text") return text;
  std::string all;
  for (const auto& child : children) all += child->allText();
  return all;
}

// Gives the descendants in document order, each parent before its children, without the element
// itself and without text nodes. An empty tag matches every element.
std::vector<const Element*> Element::find(const std::string& tag) const {
  std::vector<const Element*> found;
  for (const auto& child : children) {
    if (child->name == "#text") continue;
    if (tag.empty() || child->name == tag) found.push_back(child.get());
    for (const Element* e : child->find(tag)) found.push_back(e);
  }
  return found;
}

// Searches the whole tree below this element; if an id stands twice, the first in document order
// is returned.
const Element* Element::byId(const std::string& id) const {
  for (const Element* e : find(""))
    if (e->attribute("id") == id) return e;
  return nullptr;
}

namespace {

std::string decodeEntities(const std::string& text) {
  static const std::map<std::string, std::string> Named = {{"amp", "&"},
                                                           {"lt", "<"},
                                                           {"gt", ">"},
                                                           {"quot", "\""},
                                                           {"middot", "\xc2\xb7"},
                                                           {"ndash", "\xe2\x80\x93"},
                                                           {"times", "\xc3\x97"}};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    const std::size_t semi = text.find(';', i);
    const std::string entity = text.substr(i + 1, semi - i - 1);
    if (!entity.empty() && entity[0] == '#') {
      // "&#39;" gives the code 39, an apostrophe.
      const unsigned long code = std::stoul(entity.substr(1));
      out.push_back(static_cast<char>(code));  // only ASCII codes are written as numbers
    } else {
      // A name outside the table throws, so a page that uses a new entity needs it added above.
      out += Named.at(entity);
    }
    // The loop's own step then goes past the semicolon.
    i = semi;
  }
  return out;
}

// These elements have no closing tag. Were one left open, everything after it would become its
// child and the next closing tag would be reported as a mismatch.
bool isVoid(const std::string& tag) {
  static const std::set<std::string> Void = {"meta", "br", "hr", "img", "input", "link"};
  return Void.count(tag) != 0;
}

}  // namespace

std::unique_ptr<Element> parseHtml(const std::string& page, std::vector<std::string>& faults) {
  auto root = std::make_unique<Element>();
  root->name = "#document";
  // The innermost element not yet closed; new text and elements are attached to it.
  Element* open = root.get();
  const auto addText = [&](const std::string& raw) {
    if (raw.empty()) return;
    auto t = std::make_unique<Element>();
    t->name = "#text";
    t->text = decodeEntities(raw);
    t->parent = open;
    open->children.push_back(std::move(t));
  };
  std::size_t i = 0;
  bool rawText = false;  // inside <style>
  while (i < page.size()) {
    const std::size_t lt = page.find('<', i);
    if (rawText) {
      // Style text is skipped whole, since its characters are not markup. The position stops on
      // the closing tag, which then goes the normal way and closes the element.
      const std::size_t end = page.find("</style>", i);
      i = end;
      rawText = false;
      continue;
    }
    if (lt == std::string::npos) {
      addText(page.substr(i));
      break;
    }
    addText(page.substr(i, lt - i));
    if (page.compare(lt, 2, "<!") == 0) {
      i = page.find('>', lt) + 1;
      continue;
    }
    std::size_t k = lt + 1;
    const bool closing = page[k] == '/';
    if (closing) ++k;
    std::size_t nameEnd = k;
    while (nameEnd < page.size() && std::isalnum(static_cast<unsigned char>(page[nameEnd])))
      ++nameEnd;
    const std::string tag = page.substr(k, nameEnd - k);
    k = nameEnd;
    if (closing) {
      // After a mismatch the open element stays open, so one wrong tag can bring further faults
      // behind it.
      if (open->name != tag)
        faults.push_back("</" + tag + "> closes <" + open->name + ">");
      else if (open->parent)
        open = open->parent;
      i = page.find('>', k) + 1;
      continue;
    }
    auto element = std::make_unique<Element>();
    element->name = tag;
    element->parent = open;
    // Attributes: key, key=value, key="value".
    while (k < page.size() && page[k] != '>') {
      if (page[k] == ' ') {
        ++k;
        continue;
      }
      std::size_t keyEnd = k;
      while (keyEnd < page.size() && page[keyEnd] != '=' && page[keyEnd] != ' ' &&
             page[keyEnd] != '>')
        ++keyEnd;
      const std::string key = page.substr(k, keyEnd - k);
      std::string value;
      k = keyEnd;
      if (k < page.size() && page[k] == '=') {
        ++k;
        if (page[k] == '"') {
          const std::size_t close = page.find('"', k + 1);
          value = page.substr(k + 1, close - k - 1);
          k = close + 1;
        } else {
          std::size_t end = k;
          while (end < page.size() && page[end] != ' ' && page[end] != '>') ++end;
          value = page.substr(k, end - k);
          // HTML does not allow these characters in a value without quotes.
          if (value.find_first_of("\"'=<`") != std::string::npos)
            faults.push_back("unquoted attribute value " + value);
          k = end;
        }
      }
      // An attribute without a value is stored with an empty one, so its presence can still be
      // counted.
      element->attributes[key] = decodeEntities(value);
    }
    i = k + 1;
    // Taken before the move; the element stays where it is on the heap, so the pointer remains
    // good once the parent owns it.
    Element* raw = element.get();
    open->children.push_back(std::move(element));
    if (tag == "style") rawText = true;
    if (!isVoid(tag)) open = raw;
  }
  if (open != root.get()) faults.push_back("<" + open->name + "> is never closed");
  return root;
}

// Works in two passes: the ids of all pages in the directory are gathered first, so that a link to
// a page read later can be judged too. An empty result means that no fault was found.
std::string checkLinks(const std::string& directory) {
  std::string faults;
  std::vector<std::string> pages;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return "cannot read " + directory + "\n";
  while (dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n.size() > 5 && state::upperCased(n.substr(n.size() - 5)) == ".HTML") pages.push_back(n);
  }
  closedir(dir);
  std::map<std::string, std::set<std::string>> ids;
  std::map<std::string, std::unique_ptr<Element>> trees;
  for (const std::string& p : pages) {
    std::vector<std::string> formFaults;
    const std::string text = testing_support::readFile(directory + "/" + p);
    trees[p] = parseHtml(text, formFaults);
    for (const std::string& f : formFaults) faults += p + ": " + f + "\n";
    if (text.find("<script") != std::string::npos) faults += p + ": holds a script\n";
    for (const Element* e : trees[p]->find("")) {
      const std::string id = e->attribute("id");
      if (id.empty()) continue;
      if (!ids[p].insert(id).second) faults += p + ": id " + id + " twice\n";
    }
  }
  for (const std::string& p : pages) {
    for (const Element* a : trees[p]->find("")) {
      const std::string href = a->attribute("href");
      if (a->attributes.count("src")) faults += p + ": loads " + a->attribute("src") + "\n";
      if (href.empty()) continue;
      if (href.find("://") != std::string::npos || href[0] == '/')
        faults += p + ": link " + href + " is not relative\n";
      std::string file = p, fragment;
      const std::size_t hash = href.find('#');
      // A link that starts with "#" stays on its own page. All others name a file, which is the
      // whole text when there is no fragment.
      if (hash != 0) {
        file = href.substr(0, hash);
        // Percent-encoded bytes back to the name on disk.
        std::string name;
        for (std::size_t k = 0; k < file.size(); ++k) {
          // "My%20Pgm.HTML" becomes "My Pgm.HTML": the two digits are read as hexadecimal, and the
          // step of 2 with the loop's own passes all three characters.
          if (file[k] == '%' && k + 2 < file.size() + 0) {
            name.push_back(static_cast<char>(std::stoi(file.substr(k + 1, 2), nullptr, 16)));
            k += 2;
          } else {
            name.push_back(file[k]);
          }
        }
        if (name.rfind("./", 0) == 0) name = name.substr(2);
        file = name;
        // A missing file is reported once and its fragment is left alone, as there is no page to
        // look it up in.
        if (!testing_support::fileExists(directory + "/" + file)) {
          faults += p + ": link to missing file " + file + "\n";
          continue;
        }
      }
      if (hash == std::string::npos) continue;
      fragment = href.substr(hash + 1);
      if (!ids.count(file)) {
        // A page in another directory (the index links pages next to their programs): its ids.
        std::vector<std::string> formFaults;
        const auto other = parseHtml(testing_support::readFile(directory + "/" + file), formFaults);
        // Making the entry here also remembers the page, so further links to it do not parse it
        // again. Its faults of form are not added to the result.
        std::set<std::string>& found = ids[file];
        for (const Element* e : other->find(""))
          if (!e->attribute("id").empty()) found.insert(e->attribute("id"));
      }
      if (!ids[file].count(fragment)) faults += p + ": link " + href + " has no target\n";
    }
  }
  return faults;
}

}  // namespace writers_test
