// The standard printer device. The setting QUERNAX_PRINTER names it: a path of a device or file
// that is opened for appending, or "|" and a command that receives the bytes on its standard
// input (run with /bin/sh -c, its standard output thrown away, its standard error kept for the
// report of a failure). Unset, it is "|lp -o raw". One opening is one printer job; whether the
// job reached the printer is known when it is closed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Opens the printer for a job; false when it cannot be opened or the command cannot be
// started (the job has failed then).
bool printerOpen();

// Sends bytes to the open printer; a failed write fails the job (nothing more is sent).
void printerWrite(std::string_view bytes);

// How a job went.
struct PrinterOutcome {
  bool failed = false;  // not opened, a write failed, or the command ended badly
  std::string detail;   // the command's first line of standard error, else what went wrong
};

// Ends the job: closes the file, or closes the command's input and waits for it. The job has
// failed when it could not be opened, a write failed, or the command exited with a status other
// than 0 or was killed.
PrinterOutcome printerClose();

bool printerIsOpen();

}  // namespace platform
