/*
 * Reads a JSON text by recursive descent over a single byte position and builds a tree of values
 * from it. parseJson hands the text to `value`, which picks the case by the first byte that is not
 * blank and calls itself for members and items. Each step returns false once it has noted a fault
 * and its caller returns at once, so the reading ends at the first fault. Lookups in the tree do
 * not fail: an absent key gives a shared Null value.
 */
#include "tests/writers/json_reading.h"

#include <cstdlib>

namespace writers_test {

namespace {

// The text is held by reference, so it must outlive the reader. A method that succeeds leaves `at`
// just behind what it consumed; the next one relies on that.
struct Reader {
  const std::string& s;
  std::size_t at = 0;
  std::string fault;

  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) ++at;
  }
  bool fail(const std::string& what) {
    // The first message is kept, as it names the place where the reading went wrong. The result is
    // false so that a caller can note the fault and return in one statement.
    if (fault.empty()) fault = what + " at byte " + std::to_string(at);
    return false;
  }
  bool literal(const char* word) {
    const std::string w(word);
    // The comparison takes no more bytes than remain, so a word cut off by the end of the text is
    // a fault and not a read past it.
    if (s.compare(at, w.size(), w) != 0) return fail("expected " + w);
    at += w.size();
    return true;
  }
  void utf8(unsigned code, std::string& out) {
    // The leading byte carries the high bits and each byte after it six more: 0xE9 gives 0xC3
    // (0xE9 >> 6 is 3) and 0xA9 (0xE9 & 63 is 0x29).
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | code >> 6));
      out.push_back(static_cast<char>(0x80 | (code & 63)));
    } else {
      out.push_back(static_cast<char>(0xE0 | code >> 12));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 63)));
      out.push_back(static_cast<char>(0x80 | (code & 63)));
    }
  }
  bool string(std::string& out) {
    if (at >= s.size() || s[at] != '"') return fail("expected a string");
    ++at;
    while (at < s.size() && s[at] != '"') {
      // Taken as unsigned, or the bytes of UTF-8 sequences could be negative and be refused as
      // control characters.
      const auto c = static_cast<unsigned char>(s[at]);
      if (c < 32) return fail("control character in a string");
      if (c != '\\') {
        out.push_back(s[at++]);
        continue;
      }
      if (++at >= s.size()) return fail("escape at the end");
      const char e = s[at++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          if (at + 4 > s.size()) return fail("short \\u escape");
          utf8(static_cast<unsigned>(std::strtoul(s.substr(at, 4).c_str(), nullptr, 16)), out);
          at += 4;
          break;
        }
        default:
          return fail("unknown escape");
      }
    }
    if (at >= s.size()) return fail("unterminated string");
    ++at;
    return true;
  }
  bool value(JsonValue& v) {
    blanks();
    if (at >= s.size()) return fail("expected a value");
    const char c = s[at];
    if (c == '{') {
      v.kind = JsonValue::Object;
      ++at;
      blanks();
      // The empty object is settled before the loop because the loop demands a key; for the same
      // reason a comma right before the brace is a fault.
      if (at < s.size() && s[at] == '}') return ++at, true;
      while (true) {
        blanks();
        std::string key;
        if (!string(key)) return false;
        blanks();
        if (at >= s.size() || s[at++] != ':') return fail("expected :");
        JsonValue member;
        if (!value(member)) return false;
        // Members keep their order, and a repeated name is stored again; operator[] then finds the
        // first.
        v.members.push_back(JsonMember{key, std::move(member)});
        blanks();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == '}') return ++at, true;
        return fail("expected , or }");
      }
    }
    if (c == '[') {
      v.kind = JsonValue::Array;
      ++at;
      blanks();
      if (at < s.size() && s[at] == ']') return ++at, true;
      while (true) {
        JsonValue item;
        if (!value(item)) return false;
        v.items.push_back(std::move(item));
        blanks();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == ']') return ++at, true;
        return fail("expected , or ]");
      }
    }
    if (c == '"') {
      v.kind = JsonValue::String;
      return string(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = JsonValue::Boolean;
      v.boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') return literal("null");
    std::size_t end = at;
    while (end < s.size() && std::string("+-0123456789.eE").find(s[end]) != std::string::npos)
      ++end;
    if (end == at) return fail("unexpected character");
    v.kind = JsonValue::Number;
    v.number = std::strtod(s.substr(at, end - at).c_str(), nullptr);
    at = end;
    return true;
  }
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // Static, so the reference stays valid after the return. Having no members itself, it lets a
  // chain of lookups through absent keys end in Null as well.
  static const JsonValue None;
  for (const auto& [k, v] : members)
    if (k == key) return v;
  return None;
}

bool JsonValue::has(const std::string& key) const {
  for (const auto& member : members)
    if (member.first == key) return true;
  return false;
}

JsonValue parseJson(const std::string& text, std::string& fault) {
  Reader r{text, 0, ""};
  JsonValue v;
  if (r.value(v)) {
    r.blanks();
    if (r.at != text.size()) r.fail("text after the document");
  }
  fault = r.fault;
  return v;
}

}  // namespace writers_test
