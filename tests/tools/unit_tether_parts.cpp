// The pieces of tethered shooting that need no camera: file-name patterns,
// the time-lapse schedule on an injected clock, durations, hook command
// lines and the --only filter.
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "files/filename_template.h"
#include "features/hook_runner.h"
#include "features/object_filter.h"
#include "features/timelapse.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

FilenameFields Sample() {
  FilenameFields f;
  f.camera = "Virtual Camera";
  f.model = "Model X";
  f.manufacturer = "ptpclass";
  f.serial = "0001";
  f.folder = "DCIM/100VIRT";
  f.filename = "IMG_0042.JPG";
  f.captureTime = 1798115655;  // 2026-12-24 12:34:15 UTC
  f.counter = 7;
  f.handle = 42;
  return f;
}

TEST(FilenameTemplate, ExpandsEveryToken) {
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"%f.%C", "IMG_0042.JPG"},
      {"%Y%m%d-%H%M%S.%C", "20261224-123415.JPG"},
      {"%y/%j/%f.%C", "26/358/IMG_0042.JPG"},
      {"%4n_%f.%C", "0007_IMG_0042.JPG"},
      {"%n.%C", "7.JPG"},
      {"%F/%f.%C", "DCIM/100VIRT/IMG_0042.JPG"},
      {"%{camera}/%{model}-%{serial}-%{manufacturer}-%{handle}.%C", "Virtual Camera/Model X-0001-ptpclass-42.JPG"},
      {"100%%-%f", "100%-IMG_0042"},
      {"/abs/%f.%C", "/abs/IMG_0042.JPG"},
      {"shots/", "shots/IMG_0042.JPG"},  // a folder alone keeps the camera's name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilenameTemplate(c.pattern).Expand(Sample()), c.expected) << c.pattern;
  }
}

TEST(FilenameTemplate, CameraValuesNeverChooseAFolder) {
  const struct {
    const char* field;
    const char* value;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"filename", "../../etc/passwd", "%f.%C", "_.._etc_passwd"},
      {"filename", "..", "out/%f", "out/object_42"},
      {"filename", ".hidden", "%f", "hidden"},
      // What a terminal acts on or what reorders text, in every camera value.
      {"filename", "\xc2\x9b" "31mC1csi\xe2\x80\xae" "txt.exe", "%f.%C", "_31mC1csi_txt.exe"},
      {"model", "\xe2\x80\xae" "gpj.exe", "%{model}-%f.%C", "_gpj.exe-IMG_0042.JPG"},
      {"serial", "\xc2\x9b" "2J", "%{serial}/%f.%C", "_2J/IMG_0042.JPG"},
      {"manufacturer", "x\xe2\x80\x8by", "%{manufacturer}_%f.%C", "x_y_IMG_0042.JPG"},
      // Nor does a name pass for an option.
      {"filename", "-rf", "%f", "_rf"},
      {"filename", "--help=x", "%f.%C", "_-help=x"},
      {"model", "A/B\\C", "%{model}/%f.%C", "A_B_C/IMG_0042.JPG"},
      {"folder", "../../x", "%F/%f.%C", "object_42/object_42/x/IMG_0042.JPG"},
      {"model", "", "%{model}/%f.%C", "IMG_0042.JPG"},
  };
  for (const auto& c : cases) {
    FilenameFields f = Sample();
    const std::string field = c.field;
    if (field == "filename") f.filename = c.value;
    if (field == "model") f.model = c.value;
    if (field == "folder") f.folder = c.value;
    if (field == "serial") f.serial = c.value;
    if (field == "manufacturer") f.manufacturer = c.value;
    EXPECT_EQ(FilenameTemplate(c.pattern).Expand(f), c.expected) << c.pattern << " with " << c.value;
  }
}

TEST(FilenameTemplate, RefusesMalformedPatterns) {
  for (const char* pattern : {"", "%", "IMG_%q", "%{nope}", "%{model", "%3Y", "%99999n", "%4"}) {
    EXPECT_THROW(FilenameTemplate{pattern}, ToolError) << pattern;
  }
}

TEST(FilenameTemplate, NumberedNamesAndObjectTimes) {
  EXPECT_EQ(NumberedName("shots/IMG_0001.JPG", 2), "shots/IMG_0001_2.JPG");
  EXPECT_EQ(NumberedName("shots.d/noext", 3), "shots.d/noext_3");
  EXPECT_EQ(NumberedName(".hidden", 2), ".hidden_2");
  EXPECT_EQ(ObjectTime(100, 200, 300), 100);
  EXPECT_EQ(ObjectTime(0, 200, 300), 200);
  EXPECT_EQ(ObjectTime(-1, -1, 300), 300);
}

// A camera's parent links are untrusted: a loop or an endless chain still ends.
TEST(FilenameTemplate, CameraFolderPathFollowsParentsAndEndsOnLoops) {
  const std::map<uint32_t, std::pair<std::string, uint32_t>> tree = {
      {1, {"DCIM", 0}}, {2, {"100VIRT", 1}}, {3, {"A", 4}}, {4, {"B", 3}}, {5, {"SELF", 5}}};
  auto folder = [&](uint32_t h) { return tree.at(h); };
  EXPECT_EQ(CameraFolderPath(2, folder), "DCIM/100VIRT");
  EXPECT_EQ(CameraFolderPath(0, folder), "");
  EXPECT_EQ(CameraFolderPath(0xFFFFFFFF, folder), "");
  EXPECT_EQ(CameraFolderPath(3, folder), "B/A");
  EXPECT_EQ(CameraFolderPath(5, folder), "SELF");
  uint32_t asked = 0;
  const std::string deep = CameraFolderPath(1, [&](uint32_t h) {
    ++asked;
    return std::make_pair(std::string("d"), h + 1);  // never reaches the top
  });
  EXPECT_EQ(asked, 64u);
  EXPECT_EQ(deep.size(), 64u * 2 - 1);
}

TEST(FrameSchedule, FramesStayOnTheGridAndLateOnesAreShotNotSkipped) {
  using std::chrono::milliseconds;
  const SteadyTime start{};  // the injected clock: frames are taken at given times
  FrameSchedule schedule(start, std::chrono::seconds(1), 5);
  // Frame 2 takes 2.4 s; frames 3 and 4 follow late, then the grid holds again.
  const struct {
    int takenAtMs;
    int dueAtMs;
    bool late;
    int lateMs;
  } frames[] = {{0, 0, false, 0}, {1005, 1000, false, 5}, {2000, 2000, false, 0},
                {4400, 3000, true, 1400}, {4500, 4000, true, 500}};
  for (const auto& f : frames) {
    ASSERT_FALSE(schedule.Finished());
    EXPECT_EQ(schedule.NextDue(), start + milliseconds(f.dueAtMs));
    const FrameReport r = schedule.Take(start + milliseconds(f.takenAtMs));
    EXPECT_EQ(r.due, start + milliseconds(f.dueAtMs));
    EXPECT_EQ(r.isLate, f.late) << "taken at " << f.takenAtMs;
    EXPECT_EQ(r.late.count(), f.lateMs);
  }
  EXPECT_TRUE(schedule.Finished());
  EXPECT_EQ(schedule.taken(), 5u);
}

TEST(FrameSchedule, AGapPassesOverTheFramesItCoveredAndKeepsTheGrid) {
  using std::chrono::milliseconds;
  const SteadyTime start{};
  FrameSchedule schedule(start, std::chrono::seconds(1), 8);
  schedule.Take(start);  // frame 0 on time; then the camera is away until 3.5 s
  const std::vector<FrameReport> missed = schedule.SkipMissed(start + milliseconds(3500));
  ASSERT_EQ(missed.size(), 2u);  // frames 1 and 2; frame 3 is still shot, late
  EXPECT_EQ(missed[0].frame, 1u);
  EXPECT_EQ(missed[0].due, start + milliseconds(1000));
  EXPECT_EQ(missed[1].frame, 2u);
  EXPECT_EQ(schedule.NextDue(), start + milliseconds(3000));
  EXPECT_TRUE(schedule.SkipMissed(start + milliseconds(3600)).empty());
  // The last frame is never passed over: it is the run's end.
  EXPECT_EQ(schedule.SkipMissed(start + milliseconds(60000)).size(), 4u);
  EXPECT_EQ(schedule.Take(start + milliseconds(60000)).frame, 7u);
  EXPECT_TRUE(schedule.Finished());
}

TEST(FrameSchedule, WithoutAFrameCountItNeverFinishes) {
  FrameSchedule schedule(SteadyTime{}, std::chrono::milliseconds(10), 0);
  for (int i = 0; i < 1000; ++i) schedule.Take(schedule.NextDue());
  EXPECT_FALSE(schedule.Finished());
  EXPECT_EQ(schedule.NextDue(), SteadyTime{} + std::chrono::seconds(10));
}

TEST(ParseDuration, ReadsUnitsAndRefusesTheRest) {
  const struct {
    const char* text;
    int64_t ms;
  } good[] = {{"90", 90000}, {"90s", 90000}, {"500ms", 500}, {"1.5m", 90000}, {"2h", 7200000},
              {"1h30m", 5400000}, {"0.25", 250}};
  for (const auto& c : good) EXPECT_EQ(ParseDuration(c.text, "--for").count(), c.ms) << c.text;
  for (const char* bad : {"", "s", "-5", "10x", "1e300", "nan"}) {
    EXPECT_THROW(ParseDuration(bad, "--for"), ToolError) << bad;
  }
}

TEST(SplitCommandLine, SplitsLikeAShellWithoutOne) {
  const struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"./hook.sh", {"./hook.sh"}},
      {"  convert  -resize 50%  ", {"convert", "-resize", "50%"}},
      {"sh -c 'echo $PTPCTL_FILE; true'", {"sh", "-c", "echo $PTPCTL_FILE; true"}},
      {"a \"b \\\" c\" d\\ e", {"a", "b \" c", "d e"}},
      {"x '' y", {"x", "", "y"}},
      {"$(rm -rf /) `id`", {"$(rm", "-rf", "/)", "`id`"}},  // just words: nothing expands them
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
  for (const char* bad : {"", "   ", "a 'b", "a \"b"}) EXPECT_THROW(SplitCommandLine(bad), ToolError) << bad;
}

TEST(HookEnvironment, NamesTheFileAndItsCameraSide) {
  HookEvent e{"download", "shots/IMG_0004.JPG", "DCIM/100VIRT/IMG_0004.JPG", "Virtual Camera", 8612,
              1798115655, 9};
  const std::vector<std::string> env = HookEnvironment(e);
  for (const char* expected : {"PTPCTL_ACTION=download", "PTPCTL_FILE=./shots/IMG_0004.JPG",
                               "PTPCTL_CAMERA_PATH=DCIM/100VIRT/IMG_0004.JPG", "PTPCTL_CAMERA=Virtual Camera",
                               "PTPCTL_SIZE=8612", "PTPCTL_CAPTURE_TIME=2026-12-24T12:34:15Z",
                               "PTPCTL_CAPTURE_EPOCH=1798115655", "PTPCTL_HANDLE=9"}) {
    EXPECT_NE(std::find(env.begin(), env.end(), expected), env.end()) << expected;
  }
}

TEST(HookEnvironment, LocalPathsAreNeverBareOptionWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"-rf", "./-rf"}, {"--help=x", "./--help=x"}, {"/abs/-rf", "/abs/-rf"}, {"C:/x/-rf", "C:/x/-rf"}, {"", ""}};
  for (const auto& [local, given] : cases) EXPECT_EQ(HookPath(local), given) << local;
}

TEST(ObjectFilter, TakesKindsAndExtensions) {
  auto object = [](const char* name, uint16_t format) {
    sdk::ObjectInfo o;
    std::strncpy(o.record.filename, name, sizeof o.record.filename - 1);
    o.record.ObjectFormat = format;
    return o;
  };
  const struct {
    const char* only;
    const char* name;
    uint16_t format;
    bool accepted;
  } cases[] = {
      {"jpg", "IMG_0001.JPG", 0x3801, true},  {"jpg", "IMG_0001.jpeg", 0x3000, true},
      {"jpg", "NOEXT", 0x3801, true},         {"jpg", "IMG_0001.DNG", 0x3000, false},
      {"raw", "IMG_0001.DNG", 0x3000, true},  {"raw", "IMG_0001.JPG", 0x3801, false},
      {"jpg,raw", "IMG_0001.RAW", 0x3000, true}, {".heic", "IMG_0001.HEIC", 0x3000, true},
      {"video", "MVI_0001.MOV", 0x3000, true}, {"raw", "NOEXT", 0x3000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ObjectFilter(c.only).Accepts(object(c.name, c.format)), c.accepted) << c.only << " " << c.name;
  }
  EXPECT_TRUE(ObjectFilter().Accepts(object("ANY.BIN", 0x3000)));
  EXPECT_THROW(ObjectFilter("jpg,,raw"), ToolError);
}

}  // namespace
}  // namespace ptpctl
