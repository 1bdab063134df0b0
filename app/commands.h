// The batch commands of the command line ("extract", "wal", "pack", "help"): their option table,
// usage texts, parsing and the run that prints the results and sets the exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/result.h"

// Exit statuses of the batch commands.
inline constexpr int kExitDone = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

// True when the first argument names a command rather than a server option.
bool isCommand(const std::string& word);

// A command line after its command word: the options given (name without dashes -> value; "" for a
// switch) and the other arguments in order.
struct CommandLine {
  std::string command;
  std::map<std::string, std::string> options;
  std::vector<std::string> operands;
};

// Reads the arguments after the command word by the command's option table. Options take the
// forms "--name value", "--name=value" and the same with one dash; "--" ends the options.
Result<CommandLine> parseCommand(const std::string& command, const std::vector<std::string>& args);

// The usage text of one command, or of all of them for "help".
std::string commandUsage(const std::string& command);

// Runs the command of argv[1] with the rest of the arguments; returns the exit status.
int runCommand(const std::vector<std::string>& args);
