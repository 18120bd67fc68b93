// The user's locale, as far as the screen needs it: whether its character set is UTF-8 (file
// names in UTF-8 are then shown as their characters) and how wide a character is on the
// terminal. Read once at start-up by the program's entry; tests set the answer themselves.
#pragma once

namespace platform {

// Takes the character set of the user's locale (LC_ALL, LC_CTYPE, LANG) for the program, or of
// the locale named (the tests use "C.UTF-8" and "C"); false when there is no such locale (the
// character set is then that of the C locale).
bool useLocaleCharacters(const char* name = "");

// TRUE when that character set is UTF-8.
bool localeIsUtf8();

// TRUE when the character is printable and takes one column of the terminal in that locale
// (not a control, combining or double-width character).
bool oneColumnWide(char32_t character);

}  // namespace platform
