#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "session/device_lock.h"
#include "platform/platform.h"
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
      // In code page 932 U+30BD is 83 5C: its second byte is no backslash.
      {"Cam", u"\u30bd\\x", kPathInline, "Global\\HALDORIM_Camx"},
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

// Whether text is whole characters of the narrow code page: it survives the
// trip through UTF-16 unchanged. A split character would not.
bool WholeCharacters(const std::string& text) {
  uint8_t units[2 * kLockNameSize];
  char back[4 * kLockNameSize];
  if (platform::Utf16FromNarrow(units, kLockNameSize, text.c_str(), text.size()) < 0) return false;
  if (platform::NarrowFromUtf16(back, sizeof back, units, kLockNameSize) < 0) return false;
  return text == back;
}

// A cut name keeps whole characters of the narrow code page (UTF-8 on POSIX,
// the ANSI code page on Windows, where CTest runs this under 1252 and 932),
// at either parity of double-byte characters.
TEST(LockName, OverLongNamesAreCutBetweenCharacters) {
  for (const char16_t wide : {u'\u3042', u'\u65e5', u'\u00e9'}) {
    for (size_t nameLength = 1; nameLength <= 4; ++nameLength) {
      const std::string name(nameLength, 'N');
      const std::string lockName =
          Name(Entry(name, u"x\\" + std::u16string(126, wide), kPathInline));
      SCOPED_TRACE(::testing::Message() << "U+" << std::hex << unsigned(wide) << ", name "
                                      << nameLength);
      ASSERT_LT(lockName.size(), kLockNameSize);
      const size_t hash = lockName.rfind('#');
      if (hash == std::string::npos) continue;  // it fit whole
      EXPECT_TRUE(WholeCharacters(lockName.substr(0, hash))) << "a character was split";
      EXPECT_TRUE(WholeCharacters(lockName)) << "a character was split";
    }
  }
}

}  // namespace
}  // namespace ptpclass
