#include "ptpcore/object_info.h"

#include "ptpcore/dataset_writer.h"

namespace ptpcore {

std::vector<uint8_t> WriteObjectInfo(const ObjectInfo& info) {
  DatasetWriter w;
  w.U32(info.storageId);
  w.U16(info.format);
  w.U16(info.protection);
  w.U32(info.compressedSize);
  w.U16(info.thumbFormat);
  w.U32(info.thumbCompressedSize);
  w.U32(info.thumbWidth);
  w.U32(info.thumbHeight);
  w.U32(info.imageWidth);
  w.U32(info.imageHeight);
  w.U32(info.imageBitDepth);
  w.U32(info.parent);
  w.U16(info.associationType);
  w.U32(info.associationDesc);
  w.U32(info.sequenceNumber);
  w.String(info.filename);
  w.String(info.captureDate);
  w.String(info.modificationDate);
  w.String(info.keywords);
  return w.Take();
}

}  // namespace ptpcore
