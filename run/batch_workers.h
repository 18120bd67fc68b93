// Several programs of a batch run made at once: by the run itself and by worker processes it
// forks once it is set up (platform/worker_processes.h), each program claimed in order by
// whichever is free. The run prints what came of each in the order of the programs, so that
// the messages, the documents, INDEX.HTML and the exit status are those of the programs made
// one after another. Called by runBatch (batch.cpp) on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/batch.h"

namespace run {

// Source bytes for each worker past the first: a worker's start, and the caches of the CPU it
// runs on, cost about as much CPU time as a tenth of this much source takes to make.
constexpr std::uint64_t BytesPerExtraWorker = 3 * 512 * 1024;

// How many programs the run makes at once: 1 (one after another) for a single program, for
// the printer (one job after another) and when two programs would write documents of the same
// names; else --jobs, or when it
// is not given one maker and one more per BytesPerExtraWorker of source, at most one per CPU
// the run may use; never more than the programs. `sizes` are the programs' lengths in bytes.
int batchWorkerCount(const std::vector<std::string>& programs,
                     const std::vector<std::uint64_t>& sizes, const BatchOptions& options);

// Makes the programs with `workers` makers (the run and workers - 1 worker processes; fewer
// when no more can be forked); `status` becomes the run's exit status as runBatch gives it.
// False, with nothing made, when the shared page cannot be had.
bool makeInWorkers(const std::vector<std::string>& programs, const BatchOptions& options,
                   int workers, int& status);

}  // namespace run
