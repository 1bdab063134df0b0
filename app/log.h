// Log lines on standard error, each prefixed with the local date and time.
#pragma once

#include <string>

// Writes "YYYY/MM/DD hh:mm:ss message\n" to standard error in one write.
void logLine(const std::string& message);
