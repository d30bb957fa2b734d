// Camera file names that carry terminal controls or spoof how they read
// reach neither the terminal nor a local file name as they stand.
#include <gtest/gtest.h>

#include "ptpctl_test.h"

namespace {

// A newline, an OSC title sequence, SGR colour, the 8-bit CSI (U+009B) and a
// right-to-left override (U+202E).
constexpr const char* kHostileName = "evil\n\x1B]0;pwned\x07\x1B[31m\xC2\x9B" "2J\xE2\x80\xAEgpj.exe";

bool CarriesControls(const std::string& text) {
  for (const char* bad : {"\x1B", "\x07", "\xC2\x9B", "\xE2\x80\xAE"})
    if (text.find(bad) != std::string::npos) return true;
  return text.find("evil\n") != std::string::npos;
}

TEST_F(PtpctlTest, HostileCameraNamesAreShownAndSavedHarmlessly) {
  WriteFile(StorageFile(kHostileName), "x");
  const RunResult ls = ptpctl.Run({"--json", "ls"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  uint32_t handle = 0;
  const nlohmann::json objects = ls.Json()["objects"];
  for (const nlohmann::json& o : objects)
    if (o["name"].get<std::string>().rfind("evil", 0) == 0) handle = o["handle"];
  ASSERT_NE(handle, 0u) << "the camera lists the name as it stands: " << ls.out;
  const std::string byHandle = "#" + std::to_string(handle);
  ASSERT_EQ(ptpctl.Run({"protect", byHandle}).status, 0);

  const std::vector<std::vector<std::string>> runs = {
      {"ls"}, {"ls", "--flat"}, {"get", "--all"}, {"rm", byHandle}, {"get", byHandle}};
  for (const std::vector<std::string>& args : runs) {
    const RunResult r = ptpctl.Run(args);
    EXPECT_FALSE(CarriesControls(r.out)) << args[0] << ":\n" << r.out;
    EXPECT_FALSE(CarriesControls(r.err)) << args[0] << ":\n" << r.err;
    EXPECT_NE((r.out + r.err).find("evil"), std::string::npos) << args[0] << ": the name is still shown";
  }
  bool saved = false;
  for (const std::string& name : ListDirectory(ptpctl.local())) {
    if (name.rfind("evil", 0) != 0) continue;
    saved = true;
    EXPECT_FALSE(CarriesControls(name)) << name;
  }
  EXPECT_TRUE(saved) << "get --all saved the file under a cleaned name";
}

}  // namespace
