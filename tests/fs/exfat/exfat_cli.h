// Scans and recoveries of built exFAT images through trovanto-cli, as a user runs
// them: the records of `scan --json` by path, the lines of `recover`.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/exfat_image.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo::test {

// One record of `scan --json`: every field as its raw text (strings unquoted).
using JsonRecord = std::map<std::string, std::string>;

std::vector<JsonRecord> ParseJsonLines(const std::string& out);

struct ExfatScan {
  CliResult cli;
  std::vector<JsonRecord> records;
  // The record whose path is path; empty when none.
  JsonRecord At(const std::string& path) const;
  bool Has(const std::string& path) const { return !At(path).empty(); }
  // "kind depth size condition start" of a record, for compact comparisons.
  std::string Summary(const std::string& path) const;
};

ExfatScan ScanImageFile(const std::string& path, const std::vector<std::string>& options = {});
ExfatScan ScanImage(const ExfatImage& img, const TempDir& dir,
                    const std::vector<std::string>& options = {});

}  // namespace tvo::test
