// Local file names from a pattern (--filename): parts of the camera's name,
// the object's capture date, a running counter and the camera's folder.
//
//   %f  the camera's file name without its extension   %C  its extension
//   %F  the camera's folder ("DCIM/100VIRT")             %n  the counter (%4n: 0001)
//   %Y %y %m %d %H %M %S %j  the capture date and time (camera clock)
//   %{camera} %{model} %{manufacturer} %{serial} %{handle}   %%  a percent sign
//
// Values that come from the camera never choose a directory: a slash or a
// leading dot in them is replaced, so only the pattern's own slashes make
// folders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ptpctl {

struct FilenameFields {
  std::string camera;        // the listed camera name
  std::string model;         // DeviceInfo's model, manufacturer and serial number
  std::string manufacturer;
  std::string serial;
  std::string folder;        // the object's folder on the camera, "" at the top
  std::string filename;      // as on the camera: "IMG_0001.JPG"
  int64_t captureTime = 0;   // seconds since 1970 as the library reports them
  uint64_t counter = 1;
  uint32_t handle = 0;
};

class FilenameTemplate {
 public:
  // Throws a ToolError (bad arguments) naming an unknown or unfinished token.
  explicit FilenameTemplate(const std::string& pattern);
  // The local path relative to the output folder (or absolute when the
  // pattern is). Never empty.
  std::string Expand(const FilenameFields& fields) const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Token {
    char kind = 0;        // 0: literal text; else the letter, or '{' for a named one
    std::string text;     // the literal or the name
    int width = 0;        // %4n
  };
  std::string pattern_;
  std::vector<Token> tokens_;
};

// The --filename option's help, the same for every command that takes it.
extern const char* const kFilenameHelp;

// "DCIM/100VIRT" for an object's parent; folder(handle) gives a folder's name
// and its own parent. A loop or an absurd depth on the camera ends the walk.
std::string CameraFolderPath(uint32_t parent,
                             const std::function<std::pair<std::string, uint32_t>(uint32_t)>& folder);

// "dir/IMG.JPG", 2 -> "dir/IMG_2.JPG": the name tried when the first is taken.
std::string NumberedName(const std::string& path, unsigned number);

// The capture time to name and date a file by: the capture date, else the
// modification date, else fallback (the download time).
int64_t ObjectTime(int32_t captureTime, int32_t modificationTime, int64_t fallback);

}  // namespace ptpctl
