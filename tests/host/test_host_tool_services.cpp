// What the tool asks of the host beyond files and sockets: running a program
// without a shell, file metadata, random bytes, address literals.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "host/dynamic_library.h"
#include "host/file_metadata.h"
#include "host/files.h"
#include "host/ip_address.h"
#include "host/module_path.h"
#include "host/process.h"
#include "host/secure_random.h"
#include "host_test_folder.h"

namespace {

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string ChildFolder() { return host::FolderOf(host::ExecutablePath()); }

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (std::string& e : host::Environment())
    if (e.rfind("HOST_TEST_", 0) != 0) env.push_back(e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

TEST(HostPrograms, ArgumentsArriveExactlyAndNoShellReadsThem) {
  hosttest::ScratchFolder scratch;
  const std::string report = scratch / "report.txt";
  const std::vector<std::string> args = {
      "plain",           "two words",          "",      "quote\"inside", "trailing\\",
      "back\\\\\"slash", "tab\there",          "\"\"",  "a & b | c > d", "$(echo no) `x` %PATH% ;",
      "C:\\Program Files\\x\\"};
  std::vector<std::string> argv = {ChildFolder() + HOST_ARGS_CHILD_NAME, report};
  argv.insert(argv.end(), args.begin(), args.end());
  host::SetEnvironment("HOST_TEST_HIDDEN", "leaked");
  int error = 0;
  EXPECT_EQ(host::RunProgram(argv, EnvironmentWith({"HOST_TEST_VALUE=one two=three"}), &error), 7);
  std::string expected;
  for (const std::string& a : args) expected += "arg " + Hex(a) + "\n";
  // Only the environment given, and input from the null device.
  expected += "value one two=three\nhidden (none)\ninput empty\n";
  EXPECT_EQ(hosttest::ReadFile(report), expected);
}

TEST(HostPrograms, ABareNameIsLookedUpOnThePath) {
  hosttest::ScratchFolder scratch;
  const std::string report = scratch / "report.txt";
  std::string folder = ChildFolder();
  folder.pop_back();  // its separator
  std::string name = HOST_ARGS_CHILD_NAME;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  // This process's PATH is searched, as a shell would.
  const char* before = std::getenv("PATH");
  const std::string saved = before ? before : "";
  const char listSeparator = host::PathSeparator() == '\\' ? ';' : ':';
  ASSERT_TRUE(host::SetEnvironment("PATH", folder + listSeparator + saved));
  int error = 0;
  EXPECT_EQ(host::RunProgram({name, report}, EnvironmentWith({}), &error), 7) << error;
  host::SetEnvironment("PATH", saved);
  EXPECT_NE(hosttest::ReadFile(report).find("input empty"), std::string::npos);
}

TEST(HostPrograms, AProgramThatIsNotThereIsAnErrorNotAStatus) {
  int error = 0;
  EXPECT_EQ(host::RunProgram({"no-such-program-here"}, EnvironmentWith({}), &error), -1);
  EXPECT_EQ(error, ENOENT);
  error = 0;
  EXPECT_EQ(host::RunProgram({}, {}, &error), -1);
  EXPECT_NE(error, 0);
}

TEST(HostPrograms, TheEnvironmentIsReadBackAsSet) {
  ASSERT_TRUE(host::SetEnvironment("HOST_TEST_SET", "a b=c"));
  std::set<std::string> entries;
  for (const std::string& e : host::Environment()) entries.insert(e);
  EXPECT_TRUE(entries.count("HOST_TEST_SET=a b=c"));
  EXPECT_STREQ(std::getenv("HOST_TEST_SET"), "a b=c");
}

TEST(HostFileMetadata, AnEntryExistsWhateverItIsAndAPrivateFileBecomesReadable) {
  hosttest::ScratchFolder scratch;
  const std::string file = scratch / "f.jpg";
  std::string made;
  const host::File open = host::CreateUniqueFile(scratch / "private-", &made);
  ASSERT_TRUE(open.valid());
  ASSERT_TRUE(hosttest::WriteFile(file, "one"));
  EXPECT_TRUE(host::EntryExists(file));
  EXPECT_TRUE(host::EntryExists(made));
  EXPECT_TRUE(host::EntryExists(scratch.path()));
  EXPECT_FALSE(host::EntryExists(scratch / "missing"));
  EXPECT_TRUE(host::GiveDefaultPermissions(open));
#ifndef _WIN32
  // A link that leads nowhere is still a name taken.
  ASSERT_EQ(symlink((scratch / "nowhere").c_str(), (scratch / "dangling").c_str()), 0);
  EXPECT_TRUE(host::EntryExists(scratch / "dangling"));
  struct stat st{};
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
#endif
}

TEST(HostSecureRandom, FillsEveryByteAndNeverRepeats) {
  std::vector<uint8_t> a(3 << 20), b(32, 0), c(32, 0);
  ASSERT_TRUE(host::SecureRandom(a.data(), a.size()));
  ASSERT_TRUE(host::SecureRandom(b.data(), b.size()));
  ASSERT_TRUE(host::SecureRandom(c.data(), c.size()));
  EXPECT_NE(b, c);
  EXPECT_NE(b, std::vector<uint8_t>(32, 0));
  // The end of a large request is filled too, not only its first chunk.
  EXPECT_NE(std::vector<uint8_t>(a.end() - 64, a.end()), std::vector<uint8_t>(64, 0));
  EXPECT_TRUE(host::SecureRandom(nullptr, 0));
}

TEST(HostIpAddress, TextFormsOfBothFamilies) {
  struct V4 {
    const char* text;
    bool valid;
    uint32_t address;
  } v4[] = {{"127.0.0.1", true, 0x7F000001}, {"192.0.2.255", true, 0xC00002FF}, {"256.1.1.1", false, 0},
            {"1.2.3", false, 0},            {"localhost", false, 0},          {"", false, 0},
            {"::1", false, 0}};
  for (const V4& c : v4) {
    uint32_t address = 0;
    EXPECT_EQ(host::ParseIpv4(c.text, &address), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(address, c.address) << c.text;
    }
  }
  for (const char* good : {"::1", "2001:db8::1", "::ffff:127.0.0.1"}) EXPECT_TRUE(host::ParseIpv6(good)) << good;
  for (const char* bad : {"[::1]", "1::2::3", "127.0.0.1", "g::1"}) EXPECT_FALSE(host::ParseIpv6(bad)) << bad;
}

TEST(HostDynamicLibrary, AMissingLibraryIsNamedWithTheLoadersWords) {
  hosttest::ScratchFolder scratch;
  std::string error;
  EXPECT_EQ(host::LoadSharedLibrary(scratch / "missing-library", &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(host::FindSymbol(nullptr, "anything"), nullptr);
}

}  // namespace
