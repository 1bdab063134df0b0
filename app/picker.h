// The native folder-picker dialog, run as a separate process whose output is the chosen folder.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

inline constexpr const char* kPickerTitle = "Select Quake II installation directory";
inline constexpr std::chrono::seconds kPickerLimit{120};

// The dialog command for this system: on Windows PowerShell's folder browser; elsewhere zenity,
// else kdialog, found on pathEnv (the PATH value). Fails with the reason when there is none.
// hasDisplay tells whether a graphical session is there to show it in.
Result<std::vector<std::string>> folderPickerCommand(const std::string& pathEnv, bool hasDisplay);

struct PickerOutcome {
  bool cancelled = false;
  std::string path;  // trimmed; only when not cancelled
};

// Runs argv (argv[0] a full path, no shell) and collects its standard output. The process (and
// everything it started) is killed when limit passes or abandoned() turns true, checked about ten
// times a second. Ending with nothing printed, successfully or with status 1 (the dialogs' cancel),
// is a cancel. Errors carry no prefix.
Result<PickerOutcome> runFolderPicker(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                      const std::function<bool()>& abandoned);
