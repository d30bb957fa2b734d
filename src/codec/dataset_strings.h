// PTP strings inside a received or outgoing dataset, read and written within
// the bytes the dataset really has.
#pragma once

#include <cstdint>

#include "ptpcore/dataset_reader.h"
#include "codec/string_converter.h"

namespace ptpclass {

// Reads the PTP string at the reader into a 260-byte narrow field, which it
// zeroes first. *length: bytes written including the terminator, 0 for an
// empty string (at most 255, the widest the 8-bit field holds). 2 when the
// string runs past the data or does not convert.
int32_t ReadNarrowString(const StringConverter& converter, ptpcore::DatasetReader& reader, char* field,
                         uint8_t* length);
// Reads the PTP DateTime string at the reader: 0 for an empty string, -1 for
// one that cannot be read. 2 when it runs past the data.
int32_t ReadDateTime(ptpcore::DatasetReader& reader, int32_t* time);

// A cursor over an outgoing data area that refuses to write past its end.
class ByteWriter {
 public:
  ByteWriter(uint8_t* data, size_t capacity) : data_(data), capacity_(capacity) {}
  bool Write(const void* bytes, size_t n);
  size_t offset() const { return offset_; }

 private:
  uint8_t* data_;
  size_t capacity_;
  size_t offset_ = 0;
};

// Writes the narrow string (at most 260 bytes read) as a PTP string: count of
// units with the terminator, then the units. An empty string goes out as the
// terminator alone. 96 when it does not convert, needs more than 255 units or
// does not fit the writer.
int32_t WritePtpString(const StringConverter& converter, ByteWriter& writer, const char* text);
// Writes the time value as a PTP DateTime string. 96 for a time that cannot
// be formatted (negative) or does not fit the writer.
int32_t WriteDateTime(ByteWriter& writer, int32_t time);

}  // namespace ptpclass
