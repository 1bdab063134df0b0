// Start-up steps that belong to the areas: the remote archive client and the -dir folder.
#pragma once

#include <string>

#include "app/app.h"
#include "app/options.h"
#include "common/result.h"

// Creates what the areas need before serving (the remote archive's HTTPS client).
Status startServices(App& app, const Options& options);

// Indexes the -dir folder before serving; a failure is logged as "Open directory: ..." and the
// library stays empty.
void openStartDirectory(App& app, const std::string& dir);
