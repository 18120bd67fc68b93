// A small JSON reader for the writers' tests: the whole grammar (objects, arrays, strings with
// escapes, numbers, true, false, null), values held as a tree. A fault stops the reading with
// a message.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace writers_test {

struct JsonMember;

struct JsonValue {
  enum Kind { Null, Boolean, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;     // of an array
  std::vector<JsonMember> members;  // of an object, in order

  const JsonValue& operator[](const std::string& key) const;  // a Null value when absent
  bool has(const std::string& key) const;
  long integer() const { return static_cast<long>(number); }
};

// A member of an object: its name and its value.
struct JsonMember {
  std::string first;
  JsonValue second;
};

// Reads a document; `fault` is empty when it is well-formed.
JsonValue parseJson(const std::string& text, std::string& fault);

}  // namespace writers_test
