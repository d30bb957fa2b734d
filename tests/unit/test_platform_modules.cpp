// Companion libraries are looked for beside the file that holds the library.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/host.h"

namespace ptpclass::platform {
namespace {

// The folder itself: not every host's file calls accept a trailing separator.
std::filesystem::path Folder(std::string directory) {
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) {
    directory.pop_back();
  }
  return directory;
}

TEST(Modules, OwnDirectoryIsTheFolderOfTheFileHoldingTheCode) {
  // Linked statically into this test, the code lives in the test program.
  const std::string directory = OwnModuleDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_TRUE(directory.back() == '/' || directory.back() == '\\');
  EXPECT_TRUE(std::filesystem::equivalent(Folder(directory), Folder(testhost::ProgramDirectory())))
      << directory << " is not " << testhost::ProgramDirectory();
}

TEST(Modules, CompanionNamesAndMissingFiles) {
  EXPECT_EQ(ModuleFileName("Brelm"), testhost::ModuleFileName("Brelm"));
  EXPECT_EQ(ModuleFileName("Varlisk"), testhost::ModuleFileName("Varlisk"));
  EXPECT_EQ(LoadModule(OwnModuleDirectory() + ModuleFileName("no-such-companion")), nullptr);
  EXPECT_EQ(LoadModule(""), nullptr);
  // Only a full path: a bare or relative name would be searched for on the
  // loader's path, where it is found (a system library) or could be planted.
  const std::string system = testhost::SystemLibraryName();
  EXPECT_EQ(LoadModule(system), nullptr);
  EXPECT_EQ(LoadModule("./" + system), nullptr);
  EXPECT_EQ(ResolveFunction(nullptr, "BRSendCommand"), nullptr);
  EXPECT_EQ(ResolveStdcallFunction(nullptr, "_BRSendCommand@24"), nullptr);
  UnloadModule(nullptr);
}

}  // namespace
}  // namespace ptpclass::platform
