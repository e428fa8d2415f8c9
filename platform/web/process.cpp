// A page has no signals and no standard descriptors: the page's own controls end the run.
#include "platform/process.h"

namespace platform {

void prepare_process() {}

bool stop_requested() { return false; }

}  // namespace platform
