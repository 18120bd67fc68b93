// Several programs of a batch run made at once, each in a worker process forked from the run
// once it is set up (platform/worker_processes.h). The parent hands out the programs in order,
// two at a time to each worker, and prints what came of each in the order of the programs, so
// that the messages, the documents, INDEX.HTML and the exit status are those of the programs
// made one after another. Called by runBatch (batch.cpp) on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/batch.h"

namespace run {

// Source bytes for each worker past the first: a worker's start, and the caches of the CPU it
// runs on, cost about as much CPU time as a sixth of this much source takes to make.
constexpr std::uint64_t BytesPerExtraWorker = 2 * 1024 * 1024;

// How many programs the run makes at once: 1 (one after another) for a single program, for
// the printer (one job after another), with --tags (one tags file, updated by each program in
// turn) and when two programs would write documents of the same names; else --jobs, or when it
// is not given one worker and one more per BytesPerExtraWorker of source, at most one per CPU
// the run may use; never more than the programs. `sizes` are the programs' lengths in bytes.
int batchWorkerCount(const std::vector<std::string>& programs,
                     const std::vector<std::uint64_t>& sizes, const BatchOptions& options);

// Makes the programs in `workers` worker processes; `status` becomes the run's exit status as
// runBatch gives it. False, with nothing made, when no worker could be started.
bool makeInWorkers(const std::vector<std::string>& programs, const BatchOptions& options,
                   int workers, int& status);

}  // namespace run
