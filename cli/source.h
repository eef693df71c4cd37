// Helpers that the commands share: the options every command that reads a volume
// takes, and turning SOURCE (an image file or a device node) into a drive letter.
#pragma once

#include <string>
#include <vector>

#include "os/drives.h"

namespace tvo::cli {

// What an option parser made of the argument at args[i].
enum class OptionTaken {
  kNo,   // not this option: args[i] is left for the caller
  kYes,  // taken (with its value; i now indexes the last argument used)
  kBad,  // this option, but its value is missing or wrong: *error says why
};

// "--oem-codepage N" or "--oem-codepage=N": the OEM code page of short names, one
// that the system's converters know, in *codePage.
OptionTaken TakeOemCodePageOption(const std::vector<std::string>& args, size_t& i,
                                  unsigned* codePage, std::string* error);

// "--partition N" or "--partition=N", N from 1: which volume of a partitioned image.
OptionTaken TakePartitionOption(const std::vector<std::string>& args, size_t& i, int* partition,
                                std::string* error);

// Rescans the devices, registers SOURCE and returns the letter of its volume; '\0' with *error set when it
// cannot be opened or has no such volume. A device node that drive discovery found
// keeps the letter (and type) it has there; any other node or file is registered as
// an image, one volume per partition. partition 0 takes the first volume, N the Nth.
char ResolveSource(DriveRegistry& drives, const std::string& path, int partition,
                   std::string* error);

}  // namespace tvo::cli
