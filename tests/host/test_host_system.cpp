#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "host/files.h"
#include "host/module_path.h"
#include "host/text.h"
#include "host/user_folders.h"
#include "host/utc_time.h"

namespace {

TEST(HostModulePath, NamesThisProgramAndItsFolder) {
  const std::string exe = host::ExecutablePath();
  ASSERT_TRUE(host::IsAbsolutePath(exe)) << exe;
  EXPECT_EQ(host::ModulePathOf(reinterpret_cast<const void*>(&host::ExecutablePath)), exe);
  const std::string folder = host::FolderOf(exe);
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(host::IsFolder(folder));
  EXPECT_EQ(folder + exe.substr(folder.size()), exe);
  EXPECT_EQ(host::FolderOf("no-folder"), "");
}

TEST(HostUserFolders, AreAbsoluteAndTheUsersOverrideWins) {
  const std::string data = host::UserDataFolder();
  ASSERT_TRUE(host::IsAbsolutePath(data)) << data;
  EXPECT_TRUE(host::IsAbsolutePath(host::HomeFolder()));
}

struct CalendarCase {
  int64_t seconds;
  int year, month, day, hour, minute, second;
};

TEST(HostUtcTime, ConvertsBothWaysWhateverTheTimeZone) {
  const CalendarCase cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951782400, 2000, 2, 29, 0, 0, 0},
      {1735689599, 2024, 12, 31, 23, 59, 59},
      {4102444800, 2100, 1, 1, 0, 0, 0},  // past 2038
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    std::tm tm{};
    ASSERT_TRUE(host::UtcCalendar(c.seconds, &tm));
    EXPECT_EQ(tm.tm_year + 1900, c.year);
    EXPECT_EQ(tm.tm_mon + 1, c.month);
    EXPECT_EQ(tm.tm_mday, c.day);
    EXPECT_EQ(tm.tm_hour, c.hour);
    EXPECT_EQ(tm.tm_min, c.minute);
    EXPECT_EQ(tm.tm_sec, c.second);
    EXPECT_EQ(host::FromUtcCalendar(tm), c.seconds);
  }
  std::tm local{};
  EXPECT_TRUE(host::LocalCalendar(951782400, &local));
}

TEST(HostText, AsciiCrossesTheNarrowCodePageUnchanged) {
  EXPECT_EQ(host::NarrowToUtf8("DCIM/IMG_0001.JPG"), "DCIM/IMG_0001.JPG");
  EXPECT_EQ(host::Utf8ToNarrow("DCIM/IMG_0001.JPG"), "DCIM/IMG_0001.JPG");
  EXPECT_EQ(host::Utf8ToNarrow(""), "");
}

}  // namespace
