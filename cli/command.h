// trovanto-cli's commands register themselves here, one file per command.
#pragma once

#include <string>
#include <vector>

namespace tvo::cli {

struct Command {
  const char* name;
  const char* usage;                                 // one line: the command's arguments
  const char* summary;                               // one line: what it does
  int (*run)(const std::vector<std::string>& args);  // args after the command name
};

struct RegisterCommand {
  explicit RegisterCommand(const Command& c);
};

const std::vector<Command>& Commands();

// Exit codes shared by the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Prints "trovanto-cli: text" and the usage of the command to stderr; returns kExitUsage.
int UsageError(const Command& c, const std::string& text);

}  // namespace tvo::cli
