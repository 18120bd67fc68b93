// DOS error reporting: the error message table that turns an error number into its text, and
// reportDosError, which shows the last file error on the message line and ends the run.
#pragma once

#include <string>
#include <string_view>

namespace output {

// The text for an error number; numbers from 128 up and negative numbers count as 127, and
// every number without an entry (0 included) gives "Undefined error".
std::string_view errorMessageText(int number);

// The message line of a DOS error: "    DOS Error # " with the number and its text.
std::string dosErrorText(int number);

// Shows dosErrorText of the number on the message line.
void showDosError(int number);

// Shows "    DOS Error # " with lastFileError and its text, closes the output, ends the run.
[[noreturn]] void reportDosError();

}  // namespace output
