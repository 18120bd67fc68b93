#include "platform/locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <cwchar>

namespace platform {

namespace {
bool utf8 = false;
}

bool useLocaleCharacters(const char* name) {
  // The character set alone: numbers, messages and the rest keep the C locale.
  const char* set = std::setlocale(LC_CTYPE, name);
  if (set == nullptr) std::setlocale(LC_CTYPE, "C");
  const char* codeset = nl_langinfo(CODESET);
  utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  return set != nullptr;
}

bool localeIsUtf8() {
  return utf8;
}

bool oneColumnWide(char32_t character) {
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return false;
  if (character < 0x7F) return true;
  return wcwidth(static_cast<wchar_t>(character)) == 1;
}

}  // namespace platform
