#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "session/device_lock.h"
#include "session/session_record.h"

namespace ptpclass {
namespace {

CameraModelEntry Entry(const std::string& name, const std::u16string& path, uint32_t form) {
  CameraModelEntry entry{};
  std::memcpy(entry.name, name.c_str(), std::min(name.size(), sizeof entry.name - 1));
  entry.pathForm = form;
  for (size_t i = 0; i < path.size() && i < 127; ++i) {
    entry.devicePath[2 * i] = static_cast<uint8_t>(path[i]);
    entry.devicePath[2 * i + 1] = static_cast<uint8_t>(path[i] >> 8);
  }
  return entry;
}

std::string Name(const CameraModelEntry& entry) {
  char out[kLockNameSize];
  std::memset(out, 'x', sizeof out);
  BuildLockName(entry, out);
  return out;
}

TEST(LockName, FromNameAndPathTail) {
  struct Case {
    const char* name;
    std::u16string path;
    uint32_t form;
    const char* expected;
  };
  const Case cases[] = {
      {"Cam", u"abc\\0001", kPathInline, "Global\\HALDORIM_Cam0001"},
      {"Cam", u"abc\\usb\\7", kPathInline, "Global\\HALDORIM_Camusb\\7"},
      {"Cam", u"nobackslash", kPathInline, "Global\\HALDORIM_Cam"},
      {"Cam", u"abc\\0001", 0, "Global\\HALDORIM_Cam"},
      {"Cam", u"abc\\0001", 5, "Global\\HALDORIM_Cam"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(Entry(c.name, c.path, c.form)), c.expected);
}

TEST(LockName, PointerForm) {
  const char16_t path[] = u"host\\tail";
  CameraModelEntry entry = Entry("P", u"", kPathPointer);
  const char16_t* pointer = path;
  std::memcpy(entry.devicePath, &pointer, sizeof pointer);
  EXPECT_EQ(Name(entry), "Global\\HALDORIM_Ptail");
}

TEST(LockName, UnterminatedNameAndPathStayInBounds) {
  CameraModelEntry entry{};
  std::memset(entry.name, 'N', sizeof entry.name);  // no terminator
  entry.pathForm = kPathInline;
  for (size_t i = 0; i < sizeof entry.devicePath; i += 2) entry.devicePath[i] = '\\';
  const std::string name = Name(entry);
  EXPECT_LT(name.size(), kLockNameSize);
  EXPECT_EQ(name.rfind("Global\\HALDORIM_" + std::string(64, 'N'), 0), 0u);
}

TEST(LockName, OverLongNamesFitAndStayDistinct) {
  std::u16string tailA = u"x\\" + std::u16string(120, u'\u3042') + u"1";
  std::u16string tailB = u"x\\" + std::u16string(120, u'\u3042') + u"2";
  std::string longName(63, 'L');
  const std::string a = Name(Entry(longName, tailA, kPathInline));
  const std::string b = Name(Entry(longName, tailB, kPathInline));
  EXPECT_LT(a.size(), kLockNameSize);
  EXPECT_LT(b.size(), kLockNameSize);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, Name(Entry(longName, tailA, kPathInline)));  // stable
}

}  // namespace
}  // namespace ptpclass
