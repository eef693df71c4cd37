/*
 * Runs the command-line scan on an image file and turns its output, one JSON object per line, into
 * string maps that tests look up by path. ScanImage saves a built image first and hands its path
 * to ScanImageFile, which runs the command and parses what it printed. The parser covers flat
 * objects only: a value is a quoted string or a bare token, and both end up as text.
 */
#include "tests/fs/exfat/exfat_cli.h"

#include <sstream>

namespace tvo::test {

namespace {

// Reads a JSON string from s[i] == '"' on; i ends after the closing quote.
std::string ReadString(const std::string& s, size_t& i) {
  std::string out;
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      if (s[i] == 'u' && i + 4 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
        // Leaves i on the last hex digit; the loop's increment then steps past it.
        i += 4;
      } else {
        out += s[i] == 'n' ? '\n' : s[i] == 't' ? '\t' : s[i];
      }
    } else {
      out += s[i];
    }
  }
  ++i;
  return out;
}

// Parsing stops at the first thing that doesn't fit, and the fields read up to there are kept.
JsonRecord ParseObject(const std::string& line) {
  JsonRecord r;
  size_t i = line.find('{');
  if (i == std::string::npos) return r;
  ++i;
  while (i < line.size() && line[i] != '}') {
    if (line[i] == ',' || line[i] == ' ') {
      ++i;
      continue;
    }
    if (line[i] != '"') break;
    const std::string key = ReadString(line, i);
    if (i >= line.size() || line[i] != ':') break;
    ++i;
    if (line[i] == '"') {
      r[key] = ReadString(line, i);
    } else {
      // A bare value runs to the next comma or brace, so {"kind":2,"depth":1} gives "2" and "1".
      // With neither left, end is npos: the rest of the line is taken and the loop ends.
      const size_t end = line.find_first_of(",}", i);
      r[key] = line.substr(i, end - i);
      i = end;
    }
  }
  return r;
}

}  // namespace

std::vector<JsonRecord> ParseJsonLines(const std::string& out) {
  std::vector<JsonRecord> records;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) records.push_back(ParseObject(line));
  return records;
}

JsonRecord ExfatScan::At(const std::string& path) const {
  for (const JsonRecord& r : records) {
    auto it = r.find("path");
    if (it != r.end() && it->second == path) return r;
  }
  return {};
}

std::string ExfatScan::Summary(const std::string& path) const {
  const JsonRecord r = At(path);
  if (r.empty()) return "missing";
  auto get = [&r](const char* k) {
    auto it = r.find(k);
    return it == r.end() ? std::string("?") : it->second;
  };
  std::string s = get("kind") + " " + get("depth");
  // Only kind 2 carries size and condition: a kind 4 record at depth 1 starting at cluster 9 gives
  // "4 1 9".
  if (get("kind") == "2") s += " " + get("fileSize") + " " + get("condition");
  return s + " " + get("startCluster");
}

ExfatScan ScanImageFile(const std::string& path, const std::vector<std::string>& options) {
  std::vector<std::string> args{"scan", "--json", "--all-records", path};
  args.insert(args.end(), options.begin(), options.end());
  ExfatScan s;
  s.cli = RunCli(args);
  s.records = ParseJsonLines(s.cli.out);
  return s;
}

ExfatScan ScanImage(const ExfatImage& img, const TempDir& dir,
                    const std::vector<std::string>& options) {
  const std::string path = dir / "exfat.img";
  img.Save(path);
  return ScanImageFile(path, options);
}

}  // namespace tvo::test
