// The progress line fits the terminal at any width and names the file's
// place in a run of several.
#include <gtest/gtest.h>

#include "text/progress_bar.h"

namespace {

TEST(ProgressLine, FitsEveryWidthAndShortensTheNameFirst) {
  const std::string longName = "DSC_20261224_a_very_long_camera_file_name_\xC3\xA9t\xC3\xA9_0001.NEF";
  const ptpctl::TransferBatch batch{2, 5, 3u << 20, 20u << 20};
  const ptpctl::TransferBatch* const batches[] = {nullptr, &batch};
  for (const ptpctl::TransferBatch* b : batches) {
    ptpctl::ProgressState s{longName, 1u << 20, 4u << 20, 2e6, b};
    for (size_t width : {200u, 120u, 80u, 60u, 40u, 24u, 10u, 1u, 0u}) {
      const std::string line = ptpctl::FormatProgressLine(s, width);
      EXPECT_LT(ptpctl::TextColumns(line), std::max<size_t>(width, 1)) << width << ": " << line;
      // The name is shortened (its end kept) before anything else goes.
      if (width >= (b ? 120u : 80u)) {
        EXPECT_NE(line.find("left"), std::string::npos) << width << ": " << line;
      }
      if (width >= 60) {
        EXPECT_NE(line.find(".NEF ["), std::string::npos) << width << ": " << line;
      }
      if (width >= 60 && b) {
        EXPECT_EQ(line.rfind("2/5 ", 0), 0u) << line;
      }
      if (width >= 100 && b) {
        EXPECT_NE(line.find("all 4.00 MiB / 20.0 MiB"), std::string::npos) << line;
      }
    }
  }
  // A short name is shown whole.
  const ptpctl::ProgressState small{"IMG_0001.JPG", 10, 100, 0, nullptr};
  EXPECT_EQ(ptpctl::FormatProgressLine(small, 80).rfind("IMG_0001.JPG [##", 0), 0u);
}

}  // namespace
