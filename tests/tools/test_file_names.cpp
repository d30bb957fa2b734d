// Local names made from a camera's file names: whatever the camera sends,
// the name stays one visible component inside the download folder.
#include <gtest/gtest.h>

#include <string>

#include "files/file_names.h"

namespace {

struct NameCase {
  const char* what;
  std::string camera;
  std::string local;
};

TEST(SafeComponent, MakesOneVisibleComponent) {
  const NameCase cases[] = {
      {"plain", "IMG_0001.JPG", "IMG_0001.JPG"},
      {"parent", "..", "object_7"},
      {"climbing", "../../etc/passwd", "_.._etc_passwd"},
      {"hidden", ".profile", "profile"},
      {"separators and controls", "a\\b/c\x1b[2Jd", "a_b_c_[2Jd"},
      {"trailing dots and spaces", "name. . ", "name"},
      {"empty", "", "object_7"},
      {"8-bit CSI and right-to-left override", "\xc2\x9b" "31m\xe2\x80\xae" "gpj.exe", "_31m_gpj.exe"},
      {"options", "-rf", "_rf"},
      {"long option", "--help=x", "_-help=x"},
      // The tail kept of a long name may begin with a dot that the cut exposed.
      {"long name cut at a dot", "x" + std::string(10, 'y') + "." + std::string(199, 'z'),
       std::string(199, 'z')},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ptpctl::SafeComponent(c.camera, 7), c.local) << c.what;
  }
}

TEST(SafeRelativePath, KeepsEveryComponentSafe) {
  EXPECT_EQ(ptpctl::SafeRelativePath("DCIM/100VIRT/IMG_0001.JPG", 1), "DCIM/100VIRT/IMG_0001.JPG");
  EXPECT_EQ(ptpctl::SafeRelativePath("/../DCIM//../x", 2), "object_2/DCIM/object_2/x");
  EXPECT_EQ(ptpctl::SafeRelativePath("///", 3), "object_3");
}

}  // namespace
