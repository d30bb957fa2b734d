// The USB camera source's switch and settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "usb_camera_source.h"

namespace brelm {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UsbCameraSource, SwitchedOffListsNothing) {
  struct Case {
    const char* value;
    bool enabled;
  } cases[] = {{nullptr, true}, {"1", true},   {"on", true},    {"0", false},
               {"off", false},  {"no", false}, {"false", false}};
  for (const Case& c : cases) {
    ScopedEnv env("PTPCLASS_USB", c.value);
    EXPECT_EQ(UsbEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
  }
  ScopedEnv off("PTPCLASS_USB", "0");
  std::vector<CameraDescriptor> cameras;
  MakeUsbCameraSource()->List(&cameras);
  EXPECT_TRUE(cameras.empty());
}

TEST(UsbCameraSource, NoBusListsNothingQuietly) {
  if (std::filesystem::exists("/dev/bus/usb")) GTEST_SKIP() << "this machine has a USB bus";
  ScopedEnv on("PTPCLASS_USB", "1");
  std::vector<CameraDescriptor> cameras;
  MakeUsbCameraSource()->List(&cameras);
  EXPECT_TRUE(cameras.empty());
}

TEST(UsbCameraSource, TimeoutSettingTakesOnlyValidValues) {
  struct Case {
    const char* value;
    long long ms;
  } cases[] = {{nullptr, 30000}, {"1500", 1500}, {"0", 30000},
               {"abc", 30000},   {"", 30000},    {"99999999999", 30000}};
  for (const Case& c : cases) {
    ScopedEnv env("PTPCLASS_USB_TIMEOUT_MS", c.value);
    EXPECT_EQ(UsbOptionsFromEnvironment().timeout.count(), c.ms) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace brelm
