// The signals that end a batch run (SIGINT, SIGTERM, SIGHUP). Their handlers only note the first
// one that came; the run looks at endingSignal() where it can stop cleanly (the console's key
// poll, once per source line, and the output's block writes), so that it ends with a message,
// its files closed, rather than dying in the middle of a write. The interactive program has
// handlers of its own (tty_terminal.h).
#pragma once

namespace platform {

// Installs the handlers. A signal that was ignored when the program started (nohup, a
// background job of a shell without job control) stays ignored. Each handler acts once: the
// same signal a second time has its default action, so a run that does not stop can still be
// ended.
void catchEndingSignals();

// Puts the actions in force before catchEndingSignals back, and forgets the signal noted.
void releaseEndingSignals();

// The number of the first ending signal caught since catchEndingSignals, or 0.
int endingSignal();

// Keeps the note of the ending signal on a page that processes forked from now on share, so
// that a signal any of them gets is seen by all (batch mode's workers). False when no such page
// could be had. stopSharingEndingSignal keeps what was noted in this process alone again.
bool shareEndingSignal();
void stopSharingEndingSignal();

// "SIGINT", "SIGTERM" or "SIGHUP" (or "signal N").
const char* signalName(int signal);

}  // namespace platform
