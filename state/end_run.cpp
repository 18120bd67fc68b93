#include "state/end_run.h"

namespace state {

void endRun() {
  throw RunEnded{};
}

}  // namespace state
