#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "host/files.h"
#include "host_test_folder.h"
#include "support/host.h"

namespace {

using hosttest::ReadFile;
using hosttest::ScratchFolder;
using hosttest::WriteFile;

TEST(HostFolder, CreatesListsAndRemovesBelowItself) {
  ScratchFolder scratch;
  host::Folder root = host::Folder::Open(scratch.path());
  ASSERT_TRUE(root.valid());
  EXPECT_EQ(root.MakeFolder("sub"), host::FsResult::kOk);
  EXPECT_EQ(root.MakeFolder("sub"), host::FsResult::kExists);

  host::FsResult r;
  host::File f = root.CreateNew("a.bin", &r);
  ASSERT_EQ(r, host::FsResult::kOk);
  ASSERT_TRUE(f.WriteAll("12345", 5));
  ASSERT_TRUE(f.Sync());
  f.Close();
  EXPECT_FALSE(root.CreateNew("a.bin", &r).valid());
  EXPECT_EQ(r, host::FsResult::kExists);

  std::map<std::string, host::EntryInfo> seen;
  ASSERT_TRUE(root.List([&](const std::string& n, const host::EntryInfo& e) { seen[n] = e; }));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen["sub"].kind, host::EntryKind::kFolder);
  EXPECT_EQ(seen["a.bin"].kind, host::EntryKind::kFile);
  EXPECT_EQ(seen["a.bin"].size, 5u);
  EXPECT_GT(seen["a.bin"].modified, 1600000000);

  EXPECT_TRUE(root.RemoveFile("a.bin"));
  EXPECT_TRUE(root.RemoveFolder("sub"));
  host::EntryInfo e;
  EXPECT_FALSE(root.Stat("a.bin", &e));
}

TEST(HostFolder, ReadsByOffsetAndKnowsItsSize) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteFile(scratch / "data", "0123456789"));
  host::Folder root = host::Folder::Open(scratch.path());
  host::File f = root.OpenFile("data");
  ASSERT_TRUE(f.valid());
  uint64_t size = 0;
  ASSERT_TRUE(f.Size(&size));
  EXPECT_EQ(size, 10u);
  char buf[4] = {};
  EXPECT_EQ(f.ReadAt(buf, 4, 6), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f.ReadAt(buf, 4, 10), 0);  // at the end
  // A folder is not a file to read.
  ASSERT_EQ(root.MakeFolder("dir"), host::FsResult::kOk);
  EXPECT_FALSE(root.OpenFile("dir").valid());
}

// A name is one component: nothing a camera or caller sends climbs out.
TEST(HostFolder, RefusesNamesThatLeaveTheFolder) {
  ScratchFolder scratch;
  ASSERT_TRUE(host::MakeFolders(scratch / "inner"));
  ASSERT_TRUE(WriteFile(scratch / "outside", "x"));
  host::Folder inner = host::Folder::Open(scratch / "inner");
  ASSERT_TRUE(inner.valid());
  std::vector<std::string> names = {"..", "../outside", "", "/"};
  // What Windows would read as a path, a stream, a device or another name.
  if (host::PathSeparator() == '\\') {
    for (const char* name : {"..\\outside", "C:outside", "f:stream", "CON", "nul.txt", "COM1",
                             "lpt9.log", "outside.", "outside "}) {
      names.push_back(name);
    }
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    host::EntryInfo e;
    host::FsResult r;
    EXPECT_FALSE(inner.OpenFile(name).valid());
    EXPECT_FALSE(inner.OpenFolder(name).valid());
    EXPECT_FALSE(inner.Stat(name, &e));
    EXPECT_FALSE(inner.CreateNew(name, &r).valid());
    EXPECT_FALSE(inner.RemoveFile(name));
  }
  EXPECT_EQ(ReadFile(scratch / "outside"), "x");
}

TEST(HostFolder, NeverFollowsALinkBelowIt) {
  ScratchFolder scratch;
  ASSERT_TRUE(host::MakeFolders(scratch / "root"));
  ASSERT_TRUE(host::MakeFolders(scratch / "elsewhere"));
  ASSERT_TRUE(WriteFile(scratch / "elsewhere" + "/secret", "s"));
  ASSERT_TRUE(WriteFile(scratch / "secret-file", "s"));
  const std::string inRoot = host::JoinPath(scratch / "root", "");
  if (!testhost::MakeSymbolicLink(scratch / "elsewhere", inRoot + "dir", true) ||
      !testhost::MakeSymbolicLink(scratch / "secret-file", inRoot + "file", false)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  host::Folder root = host::Folder::Open(scratch / "root");
  ASSERT_TRUE(root.valid());
  // Seen as a link or not at all (Wine cannot look at the links it makes),
  // never as what it points to.
  for (const char* name : {"dir", "file"}) {
    host::EntryInfo e;
    if (root.Stat(name, &e)) {
      EXPECT_EQ(e.kind, host::EntryKind::kOther) << name;
    }
  }
  EXPECT_FALSE(root.OpenFolder("dir").valid());
  EXPECT_FALSE(root.OpenFile("file").valid());
  EXPECT_FALSE(root.SetReadOnly("file", true));
  root.List([&](const std::string& name, const host::EntryInfo& e) {
    EXPECT_EQ(e.kind, host::EntryKind::kOther) << name;
  });
}

// The commit step of an upload: a taken name is reported, never replaced.
TEST(HostFolder, MovesWithoutReplacing) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteFile(scratch / "temp", "new"));
  ASSERT_TRUE(WriteFile(scratch / "taken", "old"));
  host::Folder root = host::Folder::Open(scratch.path());
  EXPECT_EQ(root.MoveNoReplace("temp", "taken"), host::FsResult::kExists);
  EXPECT_EQ(ReadFile(scratch / "taken"), "old");
  EXPECT_EQ(root.MoveNoReplace("temp", "free"), host::FsResult::kOk);
  EXPECT_EQ(ReadFile(scratch / "free"), "new");
  host::EntryInfo e;
  EXPECT_FALSE(root.Stat("temp", &e));

  ASSERT_TRUE(WriteFile(scratch / "temp2", "newer"));
  EXPECT_EQ(host::RenameNoReplace(scratch / "temp2", scratch / "free"), host::FsResult::kExists);
  EXPECT_TRUE(host::Rename(scratch / "temp2", scratch / "free"));
  EXPECT_EQ(ReadFile(scratch / "free"), "newer");
}

TEST(HostFolder, ReadOnlyIsSeenAndUndone) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteFile(scratch / "f", "x"));
  host::Folder root = host::Folder::Open(scratch.path());
  host::EntryInfo e;
  ASSERT_TRUE(root.SetReadOnly("f", true));
  ASSERT_TRUE(root.Stat("f", &e));
  EXPECT_TRUE(e.readOnly);
  ASSERT_TRUE(root.SetReadOnly("f", false));
  ASSERT_TRUE(root.Stat("f", &e));
  EXPECT_FALSE(e.readOnly);
}

TEST(HostFolder, ReportsTheSpaceOfItsVolume) {
  ScratchFolder scratch;
  host::Folder root = host::Folder::Open(scratch.path());
  uint64_t total = 0, available = 0;
  ASSERT_TRUE(root.Space(&total, &available));
  EXPECT_GT(total, 0u);
  EXPECT_LE(available, total);
}

// An upload in flight is marked by its writer's lock; a dead writer's file is free.
TEST(HostFile, LockIsExclusiveAndGoesWithTheFile) {
  ScratchFolder scratch;
  host::Folder root = host::Folder::Open(scratch.path());
  host::FsResult r;
  host::File writer = root.CreateNew("upload", &r);
  ASSERT_TRUE(writer.TryLock());
  {
    host::File other = root.OpenFile("upload");
    ASSERT_TRUE(other.valid());
    EXPECT_FALSE(other.TryLock());
  }
  writer.Close();
  host::File later = root.OpenFile("upload");
  EXPECT_TRUE(later.TryLock());
}

TEST(HostFile, AppendsAndTruncates) {
  ScratchFolder scratch;
  const std::string path = scratch / "log";
  for (const char* piece : {"one ", "two"}) {
    host::File f = host::OpenFile(path, host::OpenMode::kAppend);
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.WriteAll(piece, std::strlen(piece)));
  }
  EXPECT_EQ(ReadFile(path), "one two");
  host::FsResult r;
  EXPECT_FALSE(host::OpenFile(path, host::OpenMode::kCreateNew, &r).valid());
  EXPECT_EQ(r, host::FsResult::kExists);
  {
    host::File f = host::OpenFile(path, host::OpenMode::kReadWrite);
    ASSERT_TRUE(f.Truncate(3));
  }
  EXPECT_EQ(ReadFile(path), "one");
  EXPECT_FALSE(host::OpenFile(scratch / "missing", host::OpenMode::kRead, &r).valid());
  EXPECT_EQ(r, host::FsResult::kNotFound);
}

TEST(HostFile, KnowsItselfByPathAndTakesAModifiedTime) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteFile(scratch / "one", "1"));
  ASSERT_TRUE(WriteFile(scratch / "two", "2"));
  host::File one = host::OpenFile(scratch / "one", host::OpenMode::kRead);
  EXPECT_TRUE(one.SameFileAs(scratch / "one"));
  EXPECT_FALSE(one.SameFileAs(scratch / "two"));
  EXPECT_FALSE(one.SameFileAs(scratch / "missing"));
  // Moved away and another put under its name: the open file is no longer
  // the one named (Windows replaces no open file, so it moves first).
  ASSERT_TRUE(host::Rename(scratch / "one", scratch / "moved"));
  ASSERT_TRUE(host::Rename(scratch / "two", scratch / "one"));
  EXPECT_FALSE(one.SameFileAs(scratch / "one"));
  EXPECT_TRUE(one.SameFileAs(scratch / "moved"));
  one.Close();

  ASSERT_TRUE(host::SetModifiedTime(scratch / "one", 1700000000));
  host::EntryInfo e;
  ASSERT_TRUE(host::PathInfo(scratch / "one", &e));
  EXPECT_EQ(e.modified, 1700000000);
  EXPECT_FALSE(host::SetModifiedTime(scratch / "missing", 1700000000));
  EXPECT_FALSE(host::LastErrorText().empty());
}

TEST(HostPaths, MakeFoldersUniqueNamesAndTrees) {
  ScratchFolder scratch;
  const std::string deep = host::JoinPath(host::JoinPath(scratch / "a", "b"), "c");
  ASSERT_TRUE(host::MakeFolders(deep));
  EXPECT_TRUE(host::IsFolder(deep));
  EXPECT_TRUE(host::MakeFolders(deep));  // already there
  const std::string one = host::MakeUniqueFolder(scratch / "u-");
  const std::string two = host::MakeUniqueFolder(scratch / "u-");
  ASSERT_FALSE(one.empty());
  EXPECT_NE(one, two);
  std::string file;
  host::File f = host::CreateUniqueFile(host::JoinPath(one, "t-"), &file);
  ASSERT_TRUE(f.valid());
  f.Close();
  EXPECT_TRUE(host::IsAbsolutePath(file));
  ASSERT_TRUE(host::RemoveTree(scratch / "a"));
  EXPECT_FALSE(host::IsFolder(scratch / "a"));
  EXPECT_TRUE(host::RemoveTree(scratch / "a"));  // nothing left to remove
}

}  // namespace
