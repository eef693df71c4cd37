// The view mounted for real: what programs read, stat and are refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mount/run_mount.h"
#include "tests/mount/mount_fixture.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::MountedView;
using test::PatternBytes;
using test::PatternContent;
using test::ReadFileBytes;
using test::TempDir;

#define REQUIRE_FUSE()                                                                \
  do {                                                                                \
    if (const std::string why = test::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why; \
  } while (0)

TEST(Mount, Smoke) {
  REQUIRE_FUSE();
  FindsView view;
  NodeId f = view.AddFolder(kRootNode, "Photos", {});
  view.AddFile(f, "a.bin", 10000, {}, std::make_shared<PatternContent>(1, 10000));
  TempDir dir;
  MountedView m(view, dir.path());
  ASSERT_TRUE(m.mounted()) << m.result().message;
  EXPECT_EQ(ReadFileBytes(dir / "Photos/a.bin"), PatternBytes(1, 0, 10000));
  EXPECT_EQ(m.Unmount().status, MountStatus::kUnmounted);
}

}  // namespace
}  // namespace tvo
