// One program of a batch run, made by the run itself or by one of its worker processes
// (batch_workers.h), and what came of it. Uses batch mode's state (batch.cpp): main thread of
// the process only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace run {

struct ProgramOutcome {
  bool made = false;          // it got all its documents
  bool memoryRanOut = false;  // an allocation failed: the run ends after it
  int signal = 0;             // an ending signal stopped it
};

// Makes the program's documents as the batch run's settings ask; one that does not get them
// all leaves none (unless keepPartial), and a stop by an ending signal is reported.
ProgramOutcome makeBatchProgram(const std::string& path, bool keepPartial);

// A program whose worker process ended in the middle of it (by `signal`; 0 when an allocation
// failed, -1 for another end): reported, and its documents removed unless keepPartial.
void reportLostProgram(const std::string& path, int signal, bool keepPartial);

// From now on (until called with nullptr) the messages of batch mode are added to `into`, one
// line each, instead of going to standard error.
void captureBatchMessages(std::string* into);

// In a worker process: no progress line (the terminal is the parent's).
void stopBatchProgress();

// Notes that an allocation failed in a worker: the run writes no INDEX.HTML at its end.
void noteMemoryRanOut();

}  // namespace run
