#include <gtest/gtest.h>

#include <vector>

#include "ptpcore/dataset_reader.h"
#include "ptpcore/object_info.h"

namespace {

TEST(ObjectInfo, FieldsGoOutInWireOrder) {
  ptpcore::ObjectInfo info;
  info.storageId = 0x00010001;
  info.format = 0x3801;
  info.protection = 1;
  info.compressedSize = 5000;
  info.thumbFormat = 0x3808;
  info.thumbCompressedSize = 300;
  info.thumbWidth = 160;
  info.thumbHeight = 120;
  info.imageWidth = 640;
  info.imageHeight = 480;
  info.imageBitDepth = 24;
  info.parent = 7;
  info.associationType = 1;
  info.associationDesc = 2;
  info.sequenceNumber = 3;
  info.filename = "DSC0001.JPG";
  info.captureDate = "20240102T030405";
  const std::vector<uint8_t> bytes = ptpcore::WriteObjectInfo(info);

  ASSERT_EQ(bytes.size(), 52u + 1 + 2 * 12 + 1 + 2 * 16 + 1 + 1);
  ptpcore::DatasetReader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.U32(), 0x00010001u);
  EXPECT_EQ(r.U16(), 0x3801);
  EXPECT_EQ(r.U16(), 1);
  EXPECT_EQ(r.U32(), 5000u);
  EXPECT_EQ(r.U16(), 0x3808);
  for (uint32_t expected : {300u, 160u, 120u, 640u, 480u, 24u, 7u}) EXPECT_EQ(r.U32(), expected);
  EXPECT_EQ(r.U16(), 1);
  EXPECT_EQ(r.U32(), 2u);
  EXPECT_EQ(r.U32(), 3u);
  EXPECT_EQ(r.String(), "DSC0001.JPG");
  EXPECT_EQ(r.String(), "20240102T030405");
  EXPECT_EQ(r.String(), "");
  EXPECT_EQ(r.String(), "");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

}  // namespace
