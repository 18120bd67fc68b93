/*
 * Ends the run by a throw, so that destructors on the stack still run.
 */
#include "run/end_run.h"

#include "console/screen.h"
#include "run/settings.h"

namespace run {

void endRun() {
  console::cursorOn();
  console::setScreenColour(settings.SavedColour);
  console::clearScreen();
  console::refresh();
  throw RunEnded{};
}

}  // namespace run
