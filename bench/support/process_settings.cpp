// Every benchmark program runs under the program's own process settings (the allocator, the time
// zone), so that what it times is what a user's process does.
#include "app/process_settings.h"

namespace {

const bool kApplied = (applyProcessSettings(), true);

}  // namespace
