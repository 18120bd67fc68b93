#include "run/program_main.h"

namespace run {

int programMain(int, char**) { return 0; }

}  // namespace run
