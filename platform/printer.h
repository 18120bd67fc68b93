// The standard printer device. The setting QUERNAX_PRINTER names it: a path of a device or file
// that is opened for appending, or "|" and a command that receives the bytes on its standard
// input (run with /bin/sh -c, its output kept off the screen). Unset, it is "|lp -o raw".
#pragma once

#include <string_view>

namespace platform {

// Opens the printer for one document; false when it cannot be opened at all.
bool printerOpen();

// Sends bytes to the open printer; outcomes are not examined.
void printerWrite(std::string_view bytes);

// Ends the document: closes the file or waits for the command to finish.
void printerClose();

bool printerIsOpen();

}  // namespace platform
