/*
 * Holds the command registry and the entry point. Commands enter the registry during static
 * initialization; main then compares the first argument with their names and passes the rest to
 * the match, whose result becomes the exit status. Help goes to stdout when asked for, and to
 * stderr with kExitUsage when the command is missing or unknown.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"

namespace tvo::cli {

namespace {
std::vector<Command>& Registry() {
  // Created on the first call, so a RegisterCommand object in another source file can use it
  // whatever order the files' static objects are initialized in.
  static std::vector<Command> commands;
  return commands;
}

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "trovanto-cli: finds deleted files on FAT12, FAT16, FAT32, exFAT and NTFS volumes\n"
               "and copies them to another drive. The scanned volume is only ever read.\n\n"
               "Usage: trovanto-cli COMMAND [ARGS]\n\nCommands:\n");
  for (const Command& c : Registry())
    std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
  std::fprintf(out,
               "\nSOURCE is a device node (/dev/sdb1; without the rights to read it, udisks2\n"
               "is asked for read-only access, else run as root) or a raw image file.\n"
               "Recovered files must go to another drive.\n");
}
}  // namespace

RegisterCommand::RegisterCommand(const Command& c) { Registry().push_back(c); }
const std::vector<Command>& Commands() { return Registry(); }

int UsageError(const Command& c, const std::string& text) {
  std::fprintf(stderr, "trovanto-cli: %s\nUsage: trovanto-cli %s %s\n", text.c_str(), c.name,
               c.usage);
  return kExitUsage;
}

}  // namespace tvo::cli

int main(int argc, char** argv) {
  using namespace tvo::cli;
  if (argc < 2) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return kExitOk;
  }
  for (const Command& c : Commands()) {
    if (name == c.name) {
      // With no arguments after the command both pointers are equal and args is empty.
      std::vector<std::string> args(argv + 2, argv + argc);
      // Checked before run, so a help flag anywhere in args prevents the command from starting.
      for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
          std::printf("Usage: trovanto-cli %s %s\n  %s\n", c.name, c.usage, c.summary);
          return kExitOk;
        }
      }
      return c.run(args);
    }
  }
  std::fprintf(stderr, "trovanto-cli: unknown command '%s'\n", name.c_str());
  PrintHelp(stderr);
  return kExitUsage;
}
