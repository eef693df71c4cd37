// trovanto-cli drives lists the images named on its command line with the rest.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/images.h"

namespace tvo {
namespace {

// Runs the drives command and checks its exit code, output and error text. The machine's own
// drives stand in the same list, so LinesWith picks out the lines that carry the image's path, and
// the drive letters are read from those lines before each expected line is built around them.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.find(needle) != std::string::npos) out.push_back(line);
  return out;
}

TEST(DrivesCommand, JsonListsEveryPartitionOfAnImage) {
  const std::string path = test::ImagePath("partitioned.img");
  test::CliResult r = test::RunCli({"drives", "--json", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The path goes in as it is, so the lines are found only while it has no character that JSON
  // would escape.
  std::vector<std::string> lines = LinesWith(r.out, "\"node\":\"" + path + "\"");
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // The machine's own drives come first, so the letters depend on the machine.
  const char c1 = lines[0][16], c2 = lines[1][16];
  // The letter is at index 16 because the text before it, from the brace to the opening quote, is
  // 16 characters long. Serials are printed in decimal: 305441741 is 0x1234ABCD.
  EXPECT_EQ(lines[0], std::string("{\"driveLetter\":\"") + c1 +
                          "\",\"iconIndex\":10,\"fsName\":\"FAT\",\"displayName\":"
                          "\"partitioned.img#1 (" +
                          c1 +
                          ":)\",\"serialNumber\":305441741,\"maxComponentLength\":255,"
                          "\"fsFlags\":0,\"osFsName\":\"FAT\",\"driveType\":3,\"mediaCode\":-1,"
                          "\"node\":\"" +
                          path + "\"}");
  EXPECT_EQ(lines[1], std::string("{\"driveLetter\":\"") + c2 +
                          "\",\"iconIndex\":10,\"fsName\":\"NTFS\",\"displayName\":"
                          "\"partitioned.img#2 (" +
                          c2 +
                          ":)\",\"serialNumber\":527880961,\"maxComponentLength\":255,"
                          "\"fsFlags\":0,\"osFsName\":\"NTFS\",\"driveType\":3,\"mediaCode\":-1,"
                          "\"node\":\"" +
                          path + "\"}");
}

TEST(DrivesCommand, TextLinesAndErrors) {
  const std::string path = test::ImagePath("partitioned.img");
  test::CliResult r = test::RunCli({"drives", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = LinesWith(r.out, "\t" + path + "\t");
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const char c = lines[1][0];
  // Tabs part the fields. After the letter and the node come 3, -1 and 10, which the JSON form
  // calls driveType, mediaCode and iconIndex.
  EXPECT_EQ(lines[1],
            std::string(1, c) + ":\t" + path + "\t3\t-1\t10\tNTFS\tpartitioned.img#2 (" + c + ":)");

  // An image that cannot be opened gives exit code 1 and is named in the error text; an unknown
  // option gives 2.
  r = test::RunCli({"drives", "/nonexistent/disk.img"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("/nonexistent/disk.img"), std::string::npos);
  EXPECT_EQ(test::RunCli({"drives", "--bogus"}).exitCode, 2);
}

}  // namespace
}  // namespace tvo
