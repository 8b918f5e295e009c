// FullPath's lexical normalisation and QueryVolume's reading of the volume under a path.
#include <sys/statfs.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/volumes.h"
#include "tests/support/temp_dir.h"

namespace kdx::platform {
namespace {

// Checks path results against tables whose relative rows are built from the process's real working
// folder, so the folder must not change during a test. The magic-number table calls VolumeKindOf
// directly and needs no mounts, while the volume tests go through Env and depend on the machine,
// skipping when tmpfs is where it isn't wanted or missing where it is. Folder lookup gives an
// empty string on failure, which the caller asserts against before building expectations.
std::string WorkingFolder() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// Expects an absolute path without a trailing slash: "/home/u" gives "/home", while "/home" and
// "/" both give "/".
std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

TEST(FullPathTest, NormalisesLexically) {
  const std::string cwd = WorkingFolder();
  ASSERT_FALSE(cwd.empty());
  // At the root this is empty, so "addr" is expected as "/addr" and not "//addr".
  const std::string root_of_cwd = cwd == "/" ? "" : cwd;
  struct Case {
    std::string name;
    std::string expected;
  };
  // Dot-dot removes the component before it and stops at the root: "/x/./y/../../z" drops y, then
  // x, leaving "/z".
  const Case cases[] = {
      {"addr", root_of_cwd + "/addr"},
      {"data/addr.isd", root_of_cwd + "/data/addr.isd"},
      {"./data/./addr", root_of_cwd + "/data/addr"},
      {"data/../addr", root_of_cwd + "/addr"},
      {".", cwd},
      {"..", Parent(cwd)},
      {"/x//y///z", "/x/y/z"},
      {"/x/y/", "/x/y"},
      {"//x", "/x"},
      {"/x/./y/../../z", "/z"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"/", "/"},
      {"/data.v1/addr", "/data.v1/addr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string full = "untouched";
    EXPECT_EQ(Env::Default()->FullPath(c.name, 4096, &full), kErrNone);
    EXPECT_EQ(full, c.expected);
  }
}

TEST(FullPathTest, RefusesEmptyBrokenAndOverlongNames) {
  struct Case {
    std::string name;
    size_t max_length;
    WinError expected;
  };
  // "/abc/def" has 8 characters, so a limit of 8 fits and 7 fails. The explicit length 8 keeps the
  // embedded null, where a plain literal would end at "/abc".
  const Case cases[] = {
      {"/abc/def", 8, kErrNone},   {"/abc/def", 7, kErrPathNotFound},
      {"/abc/def/", 8, kErrNone},  // the length counts after normalising
      {"", 255, kErrPathNotFound}, {std::string("/abc\0def", 8), 255, kErrPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + std::to_string(c.max_length));
    // The marker shows that a refused name leaves the output string alone.
    std::string full = "untouched";
    EXPECT_EQ(Env::Default()->FullPath(c.name, c.max_length, &full), c.expected);
    if (c.expected != kErrNone) {
      EXPECT_EQ(full, "untouched");
    }
  }
}

TEST(VolumeKindTest, FileSystemTypesDecideTheKind) {
  struct Case {
    uint32_t magic;
    VolumeKind kind;
  };
  const Case cases[] = {
      {0xEF53, VolumeKind::kLocal},               // ext2/3/4
      {0x58465342, VolumeKind::kLocal},           // xfs
      {0x9123683E, VolumeKind::kLocal},           // btrfs
      {0x794C7630, VolumeKind::kLocal},           // overlayfs
      {0x6969, VolumeKind::kNetwork},             // NFS
      {0x517B, VolumeKind::kNetwork},             // SMB
      {0xFF534D42, VolumeKind::kNetwork},         // CIFS
      {0xFE534D42, VolumeKind::kNetwork},         // SMB2
      {0x01021997, VolumeKind::kNetwork},         // 9P
      {0x5346414F, VolumeKind::kNetwork},         // AFS
      {0x6B414653, VolumeKind::kNetwork},         // kAFS
      {0x00C36400, VolumeKind::kNetwork},         // Ceph
      {0x65735546, VolumeKind::kNetwork},         // FUSE
      {0x9660, VolumeKind::kRemovableOrRam},      // ISO 9660
      {0x01021994, VolumeKind::kRemovableOrRam},  // tmpfs
      {0x858458F6, VolumeKind::kRemovableOrRam},  // ramfs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magic);
    EXPECT_EQ(VolumeKindOf(c.magic), c.kind);
  }
}

// Also false when statfs fails, so a missing /dev/shm skips the RAM test just as one on another
// file system does.
bool OnTmpfs(const std::string& path) {
  struct statfs facts {};
  return ::statfs(path.c_str(), &facts) == 0 && facts.f_type == 0x01021994;
}

TEST(QueryVolumeTest, TestFolderAndPathsBelowItShareOneLocalVolume) {
  test::TempDir folder;
  if (OnTmpfs(folder.path())) GTEST_SKIP() << "the temporary folder is on tmpfs";
  VolumeInfo info;
  ASSERT_EQ(Env::Default()->QueryVolume(folder.path(), &info), kErrNone);
  EXPECT_EQ(info.kind, VolumeKind::kLocal);
  EXPECT_GT(info.free_bytes, 0u);
  EXPECT_NE(info.free_bytes, kUnlimitedSpace);
  EXPECT_GT(info.cluster_size, 0u);
  VolumeInfo below;
  // Nothing exists at this path yet, so the answer has to come from a folder above it. Free space
  // is not compared, since other processes can change it between the two queries.
  ASSERT_EQ(Env::Default()->QueryVolume(folder.File("not/yet/there.isd"), &below), kErrNone);
  EXPECT_EQ(below.kind, info.kind);
  EXPECT_EQ(below.cluster_size, info.cluster_size);
}

TEST(QueryVolumeTest, RamVolumeCountsAsRemovableOrRam) {
  if (!OnTmpfs("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  VolumeInfo info;
  ASSERT_EQ(Env::Default()->QueryVolume("/dev/shm/absent/file.isd", &info), kErrNone);
  EXPECT_EQ(info.kind, VolumeKind::kRemovableOrRam);
  EXPECT_NE(info.free_bytes, kUnlimitedSpace);
  EXPECT_GT(info.cluster_size, 0u);
}

TEST(QueryVolumeTest, NameThatCannotBeAPathFails) {
  VolumeInfo info;
  // The length 6 carries the null and the x into the name; without it the query would be for plain
  // "/tmp". The empty name succeeds here although FullPath refuses it.
  EXPECT_EQ(Env::Default()->QueryVolume(std::string("/tmp\0x", 6), &info), kErrPathNotFound);
  EXPECT_EQ(Env::Default()->QueryVolume("", &info), kErrNone) << "the working folder";
}

}  // namespace
}  // namespace kdx::platform
