// openBrowser: asks the desktop to open a URL in the default browser; never waits, ignores failures.
#pragma once

#include <string>

void openBrowser(const std::string& url);
