/*
 * Looks for reasons why a camera cannot be used and gathers them as findings with a suggested fix.
 * RunDoctor starts with the USB devices, goes on to the network cameras in the settings, and ends
 * with a trial session on the cameras the library lists. The order matters: a failed session
 * refers the reader to the findings above it, and network cameras that did not answer are left out
 * of the trial. DoctorReport renders the same findings as text, as JSON and as a one-line summary.
 */
#include "features/doctor.h"

#include <algorithm>

#include "core/command_context.h"
#include "core/tool_error.h"
#include "host/device_nodes.h"
#include "host/lock_waits.h"
#include "host/sockets.h"
#include "text/output.h"

namespace ptpctl {
namespace {

// Network cameras are tried one after another, so the waits add up: three that do not answer can
// take about 9 s.
constexpr int kConnectTimeoutMs = 3000;

Finding Problem(std::string check, std::string subject, std::string message, std::string fix) {
  return {std::move(check), Verdict::kProblem, std::move(subject), std::move(message), std::move(fix)};
}

Finding Fine(std::string check, std::string subject, std::string message) {
  return {std::move(check), Verdict::kOk, std::move(subject), std::move(message), ""};
}

// The lock watch's message names who holds the lock.
Finding LockHeld(const std::string& subject, const ToolError& e) {
  // The hint to run the doctor is taken off, as the reader is already running it.
  return Problem("lock", subject, WithoutDoctorHint(e.what()),
                 "wait for that program to finish, or end it, and try again");
}

// The desktop's camera volume monitor and its helpers.
bool IsVolumeMonitor(const std::string& program) { return program.find("gvfs") != std::string::npos; }

}  // namespace

// Goes from the interface to node access to other processes, and returns early where a finding
// makes the later checks pointless. A device that has no still-image interface and does not look
// like a camera gives no finding.
std::vector<Finding> CheckUsbDevice(const UsbDeviceFacts& d) {
  std::vector<Finding> out;
  const std::string subject = d.Describe();
  if (!d.HasStillImageInterface()) {
    if (d.LooksLikeCamera()) {
      out.push_back(Problem(
          "usb_mode", subject,
          "a camera on USB at " + d.Node() + " without a still-image interface: it is set to mass storage or "
          "another USB mode, where it cannot be controlled",
          "in the camera's menu, find the setting \"USB mode\", \"USB connection\" or \"PC connection\" and choose "
          "PTP or PC remote (not Mass Storage or MTP), then unplug the camera and plug it in again"));
    }
    return out;
  }
  // The node is tried before looking for holders, because a forbidden or absent node explains the
  // failure by itself and needs a different fix.
  switch (host::TryOpenNode(d.Node())) {
    case host::NodeAccess::kDenied:
      out.push_back(Problem(
          "node_access", subject, "this user may not open " + d.Node() + " for reading and writing",
          "install the udev rule udev/60-ptpclass.rules (sudo cp udev/60-ptpclass.rules /etc/udev/rules.d/; "
          "installed builds have it in lib/udev/rules.d), reload it (sudo udevadm control --reload-rules && "
          "sudo udevadm trigger --subsystem-match=usb) and plug the camera in again; on a machine without a "
          "desktop session also join plugdev (sudo usermod -aG plugdev $USER, then log in again)"));
      return out;
    case host::NodeAccess::kMissing:
      out.push_back(Problem("node_access", subject, d.Node() + " does not exist",
                            "unplug the camera and plug it in again; without udev, nothing makes the node"));
      return out;
    default:
      break;
  }
  const std::vector<LockHolder> holders = ProcessesHolding(d.Node());
  // One finding for each process, since several may have the node open. The volume monitor gets
  // its own fix, as it can be told to let the camera go without being ended.
  for (const LockHolder& holder : holders) {
    const bool monitor = IsVolumeMonitor(holder.program);
    out.push_back(Problem(
        "interface_claimed", subject,
        d.Node() + " is open in another process (" + DescribeHolder(holder) + ")" +
            (monitor ? ", the desktop's camera volume monitor" : "") + ", which keeps the interface from ptpctl",
        monitor ? "gio mount -s gphoto2 lets the camera go; udev/70-ptpclass-no-automount.rules (copied to "
                  "/etc/udev/rules.d/) keeps the monitor away for good"
                : "close that program, or end it (kill " + std::to_string(holder.pid) + "), and try again"));
  }
  // Claimed, yet no holder was found: an ordinary user cannot look into other users' processes,
  // hence the advice to use sudo. Returning here keeps the device from being reported as
  // accessible too.
  if (holders.empty() && d.claimedByProgram) {
    out.push_back(Problem("interface_claimed", subject,
                          "a program claimed the camera's interface, in a process this user cannot see",
                          "run `sudo ptpctl doctor` to name it, then close or end it"));
    return out;
  }
  if (holders.empty()) out.push_back(Fine("usb", subject, "still-image interface at " + d.Node() + ", accessible"));
  return out;
}

size_t DoctorReport::Problems() const {
  return size_t(std::count_if(findings.begin(), findings.end(),
                              [](const Finding& f) { return f.verdict == Verdict::kProblem; }));
}

std::string DoctorReport::Summary() const {
  // Whatever is not a problem counts as passed: three findings with one problem give "1 problem
  // found (2 checks passed)".
  const size_t problems = Problems(), passed = findings.size() - problems;
  const std::string checks = std::to_string(passed) + (passed == 1 ? " check" : " checks") + " passed";
  if (problems == 0) return "no problems found (" + checks + ")";
  return std::to_string(problems) + (problems == 1 ? " problem" : " problems") + " found (" + checks + ")";
}

std::string DoctorReport::Text() const {
  std::string out;
  // Both labels are nine characters wide, and the fix is indented by nine, so it lines up under
  // the subject.
  for (const Finding& f : findings) {
    // Names and messages carry what cameras and other programs say of themselves.
    out += std::string(f.verdict == Verdict::kOk ? "ok       " : "PROBLEM  ") + Printable(f.subject) + ": " +
           Printable(f.message) + "\n";
    if (!f.fix.empty()) out += "         fix: " + Printable(f.fix) + "\n";
  }
  return out + "Summary: " + Summary() + "\n";
}

nlohmann::json DoctorReport::Json() const {
  nlohmann::json list = nlohmann::json::array();
  for (const Finding& f : findings) {
    nlohmann::json j = {{"check", f.check}, {"status", f.verdict == Verdict::kOk ? "ok" : "problem"},
                        {"subject", f.subject}, {"message", f.message}};
    // With nothing to fix the key is absent, not an empty string.
    if (!f.fix.empty()) j["fix"] = f.fix;
    list.push_back(std::move(j));
  }
  return {{"checks", list}, {"problems", Problems()}, {"summary", Summary()}};
}

DoctorReport RunDoctor() {
  DoctorReport report;
  auto add = [&](std::vector<Finding> more) {
    report.findings.insert(report.findings.end(), more.begin(), more.end());
  };
  for (const UsbDeviceFacts& device : ReadUsbDevices()) add(CheckUsbDevice(device));

  std::vector<std::string> silent;  // "ptpip\host:port" of cameras that do not answer
  for (const NetworkCameraSetting& camera : NetworkCamerasInSettings()) {
    std::string error;
    // A connection proves that something listens there, not that it speaks PTP/IP; opening a
    // session further down tests more.
    const host::SocketId s = host::ConnectTcp(camera.host, camera.port, kConnectTimeoutMs, &error);
    const std::string subject = "PTP/IP camera " + camera.Address();
    if (s != host::kNoSocket) {
      // Closed at once, so that this probe does not occupy the camera when the session is tried.
      host::CloseSocket(s);
      report.findings.push_back(Fine("ptpip", subject, "answers (named in " + camera.origin + ")"));
      continue;
    }
    // This must have the same form as a listed camera's devicePath, because the session loop
    // compares the two.
    silent.push_back("ptpip\\" + camera.Address());
    report.findings.push_back(Problem(
        "ptpip", subject, "nothing answers there" + (error.empty() ? "" : " (" + Printable(error) + ")"),
        "switch the camera on and its network (Wi-Fi or LAN) remote control function on, check it is on this "
        "network at that address, or correct the address in " + camera.origin));
  }

  // A session on every listed camera shows the lock and the link working;
  // nobody waits for a camera in use, where the host lets ptpctl end a wait.
  CommandContext& ctx = Context();
  // A negative wait becomes 0, while a wait of 0 or more stays as set. Where lock waits cannot be
  // watched, the option is left alone.
  if (ctx.options.wait < 0 && host::CanWatchLockWaits()) ctx.options.wait = 0;
  // A failure to load the library or list the cameras ends the session checks. The inner try
  // covers a single camera, so the next one is still tried after a failure.
  try {
    const std::vector<ListedCamera>& cameras = ctx.Cameras();
    size_t opened = 0;
    for (const ListedCamera& camera : cameras) {
      const std::string subject = camera.name + (camera.devicePath.empty() ? "" : " (" + camera.devicePath + ")");
      // Already reported above; opening it would risk another wait and a second finding for the
      // same cause.
      if (std::find(silent.begin(), silent.end(), camera.devicePath) != silent.end()) continue;
      try {
        sdk::Session session = OpenCameraSession(ctx.Library(), camera);
        (void)session.Close();
        ++opened;
        report.findings.push_back(Fine("open", Printable(subject), "a session opens"));
      } catch (const ToolError& e) {
        // A busy camera is filed under "lock" with the lock watch's message, other failures under
        // "open".
        report.findings.push_back(e.status() == kExitBusy ? LockHeld(Printable(subject), e)
                                                          : Problem("open", Printable(subject), WithoutDoctorHint(e.what()),
                                                                    "see the findings above for this camera"));
      }
    }
    // Without this finding an empty list would leave no trace, and the summary could say that no
    // problems were found.
    if (cameras.empty()) {
      report.findings.push_back(Problem("cameras", "cameras", "the library lists no camera",
                                        "attach a camera and switch it on (see above for any that is attached), "
                                        "or name a network camera in $PTPCLASS_PTPIP_CAMERAS"));
    }
  } catch (const ToolError& e) {
    // Listing takes a lock of its own, which another program may hold.
    if (e.status() == kExitBusy) report.findings.push_back(LockHeld("the list of cameras", e));
    else report.findings.push_back(Problem("cameras", "library", WithoutDoctorHint(e.what()),
                                      "use --library-dir or PTPCTL_LIBRARY_DIR to name the library's folder"));
  }
  return report;
}

}  // namespace ptpctl
