// The host directory behind the camera's storage: its capacity, what a dead
// writer left, folders swapped for links, and where it lives by default.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "host/files.h"
#include "responder_fixture.h"
#include "support/host.h"

namespace virtualcam {
namespace {

namespace fs = std::filesystem;

// Keeps the storage root and a folder outside it side by side under one unique base, so a test can
// aim a link out of the storage and still have everything removed afterwards.
class HostStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    base = host::MakeUniqueFolder(host::JoinPath(host::TempFolder(), "virtualcam-host-"));
    ASSERT_FALSE(base.empty());
    root = base + "/store";
    fs::create_directories(root + "/sub");
    outside = base + "/outside";
    fs::create_directories(outside);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so leftover links do no harm
  // here.
  void TearDown() override { fs::remove_all(base); }
  // Binary mode keeps the file exactly as long as the text on every platform; the capacity test
  // counts these bytes.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string base, root, outside;
};

// Little-endian: it starts at the highest byte, d[at + 7], and shifts each lower one in. The
// caller must make sure that eight bytes follow at.
uint64_t U64At(const std::vector<uint8_t>& d, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | d[at + size_t(i)];
  return v;
}

// The capacity is 1048576 bytes. The file of 100000 leaves 948576 free, and the upload of 4000
// brings that down to 944576.
TEST_F(HostStorage, CapacityIsReportedAndRefusesWhatDoesNotFit) {
  Write(root + "/sub/held.bin", std::string(100000, 'x'));
  Responder r(CameraSettings{}, {{1, MakeHostDirectoryStorage(root, 1 << 20)}}, nullptr);
  uint32_t id = 0;
  // Runs one operation and returns its code with the data copied out, so the result outlives the
  // Answer. Opening the session uses id 0; the others count up from 1.
  auto run = [&](uint16_t code, std::vector<uint32_t> params, const std::vector<uint8_t>* data) {
    OperationRequest q;
    q.code = code;
    q.transactionId = code == op::kOpenSession ? 0 : ++id;
    q.paramCount = uint32_t(params.size());
    for (size_t i = 0; i < params.size(); ++i) q.params[i] = params[i];
    MemorySource s(data ? data->data() : nullptr, data ? data->size() : 0);
    Answer resp = r.Handle(q, data ? &s : nullptr);
    std::vector<uint8_t> out(resp.data ? size_t(resp.data->Size()) : 0);
    if (resp.data) resp.data->Read(out.data(), out.size());
    return std::make_pair(resp.code, out);
  };
  ASSERT_EQ(run(op::kOpenSession, {1}, nullptr).first, rc::kOK);
  auto [code, info] = run(op::kGetStorageInfo, {1}, nullptr);
  ASSERT_EQ(code, rc::kOK);
  // StorageInfo begins with three 16-bit fields, which puts the 64-bit capacity at byte 6 and the
  // free space at byte 14.
  EXPECT_EQ(U64At(info, 6), 1u << 20);
  EXPECT_EQ(U64At(info, 14), (1u << 20) - 100000);  // what the files hold is taken

  // One MiB would fit an empty storage but not the 948576 bytes left. The refusal comes at the
  // announcement, before any data is sent.
  auto big = MakeObjectInfo("big.bin", fmt::kUndefined, 1 << 20);
  EXPECT_EQ(run(op::kSendObjectInfo, {0, 0}, &big).first, rc::kStoreFull);
  auto fits = MakeObjectInfo("fits.bin", fmt::kUndefined, 4000);
  EXPECT_EQ(run(op::kSendObjectInfo, {0, 0}, &fits).first, rc::kOK);
  std::vector<uint8_t> data(4000, 7);
  // SendObject names no object; it fills the one announced just before, so nothing may come
  // between the two.
  EXPECT_EQ(run(op::kSendObject, {}, &data).first, rc::kOK);
  EXPECT_EQ(U64At(run(op::kGetStorageInfo, {1}, nullptr).second, 14), (1u << 20) - 104000);
}

// A card larger than the disk under it: the camera stops short of filling the
// disk and leaves a reserve (uploads and captures check FreeSpace, and are
// StoreFull beyond it).
TEST_F(HostStorage, ACardLargerThanTheDiskLeavesTheDisksReserve) {
  auto storage = MakeHostDirectoryStorage(root, ~0ull >> 1);
  host::Folder folder = host::Folder::Open(root);
  uint64_t total = 0, available = 0;
  ASSERT_TRUE(folder.Space(&total, &available));
  const uint64_t reserve = HostReserve(total);
  EXPECT_GE(reserve, kMinHostReserve);
  // Another writer may take or free some space between the two readings.
  EXPECT_LE(storage->FreeSpace() + reserve, available + (16u << 20));
}

// Leftovers are planted in the root and in a subfolder, since the clean-up has to reach both.
TEST_F(HostStorage, OpeningRemovesUploadsLeftByADeadWriterOnly) {
  Write(root + "/.upload-left1", "partial");
  Write(root + "/sub/.upload-left2", "partial");
  auto first = MakeHostDirectoryStorage(root);
  EXPECT_FALSE(fs::exists(root + "/.upload-left1"));
  EXPECT_FALSE(fs::exists(root + "/sub/.upload-left2"));

  // An upload in flight (its writer alive) survives another opening.
  auto writer = first->Create("sub", "live.bin");
  // The writer must still be open when the second storage is made below. Had that opening removed
  // its unfinished file, Commit could not produce live.bin.
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->Write("abc", 3));
  auto second = MakeHostDirectoryStorage(root);
  std::string finalName;
  ASSERT_TRUE(writer->Commit(&finalName));
  EXPECT_TRUE(fs::exists(root + "/sub/live.bin"));
}

// A folder listed at the scan and replaced by a link to a place outside the
// storage afterwards: nothing may reach through it.
TEST_F(HostStorage, FolderSwappedForALinkLeadsNowhere) {
  Write(root + "/sub/a.txt", "inside");
  auto storage = MakeHostDirectoryStorage(root);
  StorageEntry e;
  // Shows that the path works before the swap, so the failures below are due to the link and not
  // to a wrong name.
  ASSERT_TRUE(storage->Stat("sub/a.txt", &e));
  Write(outside + "/a.txt", "secret");
  // The real folder is moved aside and not deleted, because the last check puts a link to a file
  // inside it.
  fs::rename(root + "/sub", root + "/sub.real");
  if (!testhost::MakeSymbolicLink(outside, root + "/sub", true)) GTEST_SKIP() << "no links here";

  // Each case tries one storage call through the swapped folder and returns whether it got
  // through. The lambdas refer to storage and e in this scope, so they may run only within this
  // test.
  struct Case {
    const char* what;
    std::function<bool()> reaches;
  } cases[] = {
      {"stat", [&] { return storage->Stat("sub/a.txt", &e); }},
      {"read", [&] { return storage->OpenRange("sub/a.txt", 0, 6) != nullptr; }},
      {"list", [&] {
         std::vector<StorageEntry> entries;
         return storage->List("sub", &entries);
       }},
      {"create", [&] { return storage->Create("sub", "new.txt") != nullptr; }},
      {"folder", [&] { return storage->MakeFolder("sub", "made"); }},
      {"delete", [&] { return storage->Remove("sub/a.txt", false); }},
      {"protect", [&] { return storage->SetReadOnly("sub/a.txt", true); }},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.reaches()) << c.what;
  EXPECT_TRUE(fs::exists(outside + "/a.txt"));
  // The "protect" case would have cleared this bit if it had followed the link.
  EXPECT_EQ(fs::status(outside + "/a.txt").permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
  // Exactly one entry, a.txt, shows that neither new.txt nor the folder "made" was created on the
  // far side.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  // A link as the file itself is refused the same way.
  ASSERT_TRUE(testhost::MakeSymbolicLink(outside + "/a.txt", root + "/sub.real/b.txt", false));
  EXPECT_EQ(storage->OpenRange("sub.real/b.txt", 0, 6), nullptr);
}

// The variables that name the user's folders, unset: POSIX's home and data
// folders, Windows' profile and local application data.
TEST(DefaultStorage, WithoutItsVariablesIsTheUsersOwnNeverAShared) {
  // All four are cleared on every platform, so one test covers both families.
  const char* names[] = {"HOME", "XDG_DATA_HOME", "USERPROFILE", "LOCALAPPDATA"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : names) {
    // Only variables that were set are saved. The others were absent before and simply stay
    // absent.
    if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
    testhost::SetEnvironment(name, nullptr);
  }
  std::string dir = DefaultStorageDirectory();
  // Restored before the checks, so that host::TempFolder() below runs with the usual environment.
  for (const auto& [name, value] : saved) testhost::SetEnvironment(name.c_str(), value.c_str());
  // rfind with position 0 can match only at the start, so a result other than 0 means that the
  // path does not begin with that folder.
  EXPECT_NE(dir.rfind("/tmp/", 0), 0u) << dir;
  EXPECT_NE(dir.rfind(host::TempFolder(), 0), 0u) << dir;
  // Two outcomes are accepted: an absolute path found some other way, or an empty string for "no
  // place", which PrepareStorageDirectory must then refuse.
  if (dir.empty()) {
    EXPECT_FALSE(PrepareStorageDirectory(dir));  // refused, not put somewhere shared
  } else {
    EXPECT_TRUE(host::IsAbsolutePath(dir)) << dir;
  }
}

// The user's own variable places it, as it places the user's other data.
TEST(DefaultStorage, FollowsTheUsersDataFolder) {
  const char* name = host::PathSeparator() == '/' ? "XDG_DATA_HOME" : "LOCALAPPDATA";
  const char* was = std::getenv(name);
  // Copied before the variable is changed, as the text behind was may not survive that. Afterwards
  // was serves only to tell "unset" from "empty".
  const std::string saved = was ? was : "";
  const std::string data = host::JoinPath(host::TempFolder(), "user-data");
  testhost::SetEnvironment(name, data.c_str());
  const std::string dir = DefaultStorageDirectory();
  testhost::SetEnvironment(name, was ? saved.c_str() : nullptr);
  // Two levels are added below the data folder: user-data/ptpclass/virtual-camera.
  EXPECT_EQ(dir, host::JoinPath(host::JoinPath(data, "ptpclass"), "virtual-camera"));
}

}  // namespace
}  // namespace virtualcam
