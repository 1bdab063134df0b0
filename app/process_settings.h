// How the process is set up before it does any work, the same for the server, the batch commands
// and the benchmarks.
#pragma once

// Glibc's allocator keeps preview-sized blocks for reuse, and the local time zone is read once
// rather than on every time conversion. Nothing to do elsewhere.
void applyProcessSettings();
