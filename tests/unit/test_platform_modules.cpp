// Companion libraries are looked for beside the file that holds the library.
#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace ptpclass::platform {
namespace {

TEST(Modules, OwnDirectoryIsTheFolderOfTheFileHoldingTheCode) {
  // Linked statically into this test, the code lives in the test binary.
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string expected = self;
  expected.erase(expected.rfind('/') + 1);

  char resolved[PATH_MAX] = {};
  const std::string directory = OwnModuleDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '/');
  ASSERT_NE(realpath(directory.c_str(), resolved), nullptr);
  EXPECT_EQ(std::string(resolved) + "/", expected);
}

TEST(Modules, CompanionNamesAndMissingFiles) {
  EXPECT_EQ(ModuleFileName("Brelm"), "Brelm.so");
  EXPECT_EQ(ModuleFileName("Varlisk"), "Varlisk.so");
  EXPECT_EQ(LoadModule(OwnModuleDirectory() + "no-such-companion.so"), nullptr);
  EXPECT_EQ(LoadModule(""), nullptr);
  EXPECT_EQ(ResolveFunction(nullptr, "BRSendCommand"), nullptr);
  UnloadModule(nullptr);
}

}  // namespace
}  // namespace ptpclass::platform
