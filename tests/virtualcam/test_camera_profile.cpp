// The profile file: wrong keys named, shipped profiles loading; and the
// replaying camera's matching rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "camera_profile.h"
#include "ptp_codes.h"
#include "replay_camera.h"

namespace virtualcam {
namespace {

// Checks the two inputs a virtual camera can be built from: a JSON profile and a recorded trace.
// The profile tests feed text to the parser and look at the error it gives or the settings it
// fills, and then load the shipped files. The replay tests parse a trace into a session, build a
// camera from it and put requests to it. Time is passed to Poll as an argument, so recorded delays
// are tested without waiting.
TEST(CameraProfile, AWrongKeyIsNamedInTheMessage) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"identiy": {}})", "identiy: unknown key"},
      {R"({"faults": {"stall": {"seconds": 3}}})", "faults.stall.seconds: unknown key"},
      {R"({"faults": {"stall": {"ms": "long"}}})", "faults.stall.ms: expected a whole number"},
      {R"({"faults": {"busyRate": 2}})", "faults.busyRate: expected a number from 0 to 1"},
      {R"({"faults": {"events": {"ObjectAdded": {}}}})", "faults.events.ObjectAdded: expected a code"},
      {R"({"supports": {"operations": ["0x1001", "GetObject"]}})", "supports.operations[1]: expected a code"},
      {R"({"supports": {"properties": [{"code": "0x5001", "descriptor": "0150x"}]}})",
       "supports.properties[0].descriptor: expected an even number"},
      {R"({"supports": {"properties": [{"code": "0x5001", "descriptor": "0250040001"}]}})",
       "supports.properties[0].descriptor: a DevicePropDesc dataset for the property's code"},
      {R"({"storages": [{"id": 1}, {"id": "0x00000001"}]})", "storages[1].id: used twice"},
      {R"({"storages": []})", "storages: expected a list of 1 to 8 storages"},
      {R"({"identity": {"friendlyName": "a name much longer than forty characters in all"}})",
       "identity.friendlyName: longer than 39 bytes"},
      {R"([1, 2])", "profile: expected an object"},
      {R"({"timing": )", "profile: not valid JSON"},
  };
  // Some cases turn on values: 1 and "0x00000001" are the same storage id, so ids are compared as
  // numbers. The descriptor 0250... begins with little-endian 0x5002, not the 0x5001 it is listed
  // under. The friendly name has 47 characters where 39 fit.
  for (const Case& c : cases) {
    CameraProfile profile;
    std::string error;
    EXPECT_FALSE(ParseCameraProfile(c.json, &profile, &error)) << c.json;
    // A substring is enough, so the parser may add text around the key path and the reason.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.json << " gave: " << error;
  }
}

TEST(CameraProfile, KeysReachTheirSettings) {
  CameraProfile p;
  std::string error;
  ASSERT_TRUE(ParseCameraProfile(R"({
      "identity": {"model": "M", "serialNumber": "S", "friendlyName": "F"},
      "supports": {"operations": [4097, "0x1002"]},
      "storages": [{"capacityMiB": 2, "readOnly": true}],
      "settings": {"maxReadSize": 4096, "shutterIntervalMs": 5},
      "timing": {"latencyMs": 3, "operationLatencyMs": {"0x1009": 9}, "readMBps": 5, "exposureMs": 30000},
      "faults": {"seed": 9, "events": {"0x4002": {"dropEvery": 2, "delayMs": 10}},
                 "dropConnection": {"atCapture": 4}, "cardRemoval": {"afterShots": 2, "reinsertAfterMs": 7}}})",
                                 &p, &error))
      << error;
  EXPECT_EQ(p.settings.model, "M");
  EXPECT_TRUE(p.serialFixed);
  EXPECT_EQ(p.friendlyName, "F");
  // A code may be a number or a hex string: 4097 is 0x1001.
  EXPECT_EQ(p.operations, (std::vector<uint16_t>{0x1001, 0x1002}));
  ASSERT_EQ(p.storages.size(), 1u);
  // The profile gives no id, so the first storage gets this one by default.
  EXPECT_EQ(p.storages[0].id, 0x00010001u);
  // Capacity counts in binary units, 2 MiB being 2097152 bytes, while readMBps below is decimal: 5
  // gives 5000000.
  EXPECT_EQ(p.storages[0].capacity, 2u << 20);
  EXPECT_TRUE(p.storages[0].readOnly);
  EXPECT_EQ(p.settings.maxReadSize, 4096u);
  EXPECT_EQ(p.settings.shutterInterval.count(), 5);
  EXPECT_EQ(p.timing.defaultLatency.count(), 3);
  EXPECT_EQ(p.timing.latency.at(0x1009).count(), 9);
  EXPECT_EQ(p.timing.readBytesPerSecond, 5e6);
  EXPECT_EQ(p.faults.seed, 9u);
  EXPECT_EQ(p.faults.events.at(0x4002).dropEvery, 2u);
  EXPECT_EQ(p.faults.events.at(0x4002).delay.count(), 10);
  EXPECT_EQ(p.faults.dropAtCapture, 4u);
  EXPECT_EQ(p.faults.cardReinsertedAfter.count(), 7);
}

TEST(CameraProfile, EveryShippedProfileLoads) {
  int loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PTPCLASS_PROFILES_DIR)) {
    if (entry.path().extension() != ".json") continue;
    CameraProfile p;
    std::string error;
    EXPECT_TRUE(LoadCameraProfile(entry.path().string(), &p, &error)) << error;
    ++loaded;
  }
  // A directory with no profiles in it would pass the loop without checking anything; the minimum
  // count catches that.
  EXPECT_GE(loaded, 5);
}

TEST(CameraProfile, SerialsFollowThePlace) {
  EXPECT_EQ(InstanceSerial("/a"), InstanceSerial("/a"));
  EXPECT_NE(InstanceSerial("/a"), InstanceSerial("/b"));
  EXPECT_NE(InstanceSerial(""), InstanceSerial(""));
  EXPECT_EQ(InstanceSerial("/a").size(), 12u);
}

// A trace as the transport writes it: a capture with its events, a
// download, then the session's close.
constexpr const char* kTrace =
    "2027-01-01T00:00:00.000000Z -> link 1 (Cam (A) data x) command OpenSession (0x1002) tid 0 params 0x00000001\n"
    "2027-01-01T00:00:00.000100Z <- link 1 (Cam (A) data x) response OK (0x2001) for OpenSession (0x1002) tid 0\n"
    "2027-01-01T00:00:00.001000Z -> link 1 (Cam (A) data x) command InitiateCapture (0x100E) tid 1 params 0x00000000 0x00000000\n"
    "2027-01-01T00:00:00.002000Z <- link 1 (Cam (A) data x) response OK (0x2001) for InitiateCapture (0x100E) tid 1 params 0x00000009\n"
    "2027-01-01T00:00:00.002500Z <- link 1 (Cam (A) data x) event ObjectAdded (0x4002) tid 1 params 0x00000009 0x00000000 0x00000000\n"
    "2027-01-01T00:00:05.002000Z <- link 1 (Cam (A) data x) event CaptureComplete (0x400D) tid 1 params 0x00000001 0x00000000 0x00000000\n"
    "garbage that is not a trace line\n"
    "2027-01-01T00:00:06.000000Z -> link 1 (Cam (A) data x) command GetObject (0x1009) tid 2 params 0x00000009\n"
    "2027-01-01T00:00:06.000100Z <- link 1 (Cam (A) data x) data GetObject (0x1009) tid 2 data 6 bytes: 01 02 03 04 ...\n"
    "2027-01-01T00:00:06.000200Z <- link 1 (Cam (A) data x) response OK (0x2001) for GetObject (0x1009) tid 2\n"
    "2027-01-01T00:00:06.001000Z -> link 1 (Cam (A) data x) command GetObject (0x1009) tid 3 params 0x0000000A\n"
    "2027-01-01T00:00:06.002000Z <- link 1 (Cam (A) data x) response link failure (transport result 0x5) for GetObject (0x1009) tid 3\n";

TEST(ReplayCamera, AnswersAsRecordedAndNearestForTheRest) {
  RecordedSession session;
  std::string error;
  ASSERT_TRUE(ReadRecordedTrace(kTrace, &session, &error)) << error;
  ASSERT_EQ(session.transactions.size(), 4u);
  EXPECT_EQ(session.transactions[1].events.size(), 2u);
  // The offset runs from the response, not the command: 5.002 s less 0.002 s is exactly 5 s, where
  // the command at 0.001 s would give 5.001.
  EXPECT_EQ(session.transactions[1].events[1].after, std::chrono::seconds(5));
  // A link failure in place of a response still makes a transaction, but one marked as unanswered.
  EXPECT_FALSE(session.transactions[3].answered);

  std::vector<CameraEvent> events;
  // The callback writes to events, which is declared first and so outlives the camera.
  auto camera = MakeReplayCamera(session, [&](const CameraEvent& e) { events.push_back(e); });
  // Ids start well above the trace's 0 to 3, so an answer carrying a recorded id instead of the
  // request's would be noticed.
  uint32_t tid = 100;
  auto ask = [&](uint16_t code, std::vector<uint32_t> params) {
    OperationRequest r;
    r.code = code;
    r.transactionId = ++tid;
    r.paramCount = uint32_t(params.size());
    for (size_t i = 0; i < params.size(); ++i) r.params[i] = params[i];
    return camera->Handle(r, nullptr);
  };
  EXPECT_EQ(ask(op::kOpenSession, {7}).code, rc::kOK);  // another session id: the nearest
  Answer capture = ask(op::kInitiateCapture, {0, 0});
  EXPECT_EQ(capture.code, rc::kOK);
  EXPECT_EQ(capture.transactionId, tid);
  EXPECT_EQ(capture.params[0], 9u);
  // Each event at its offset from the answer: ObjectAdded soon, CaptureComplete 5 s on.
  camera->Poll(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, ev::kObjectAdded);
  camera->Poll(std::chrono::steady_clock::now() + std::chrono::seconds(6));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].code, ev::kCaptureComplete);

  Answer download = ask(op::kGetObject, {9});
  ASSERT_TRUE(download.data);
  EXPECT_EQ(download.data->Size(), 6u);  // shown bytes, padded to the recorded size
  // Asked again, or for an object never downloaded: the nearest answer.
  EXPECT_TRUE(ask(op::kGetObject, {9}).data);
  // Handle 10 is the trace's 0x0000000A, whose download ended in a link failure. The one GetObject
  // with an answer is that of handle 9, so its OK comes back.
  EXPECT_EQ(ask(op::kGetObject, {10}).code, rc::kOK);
  // A second capture: the recorded answer again, without its events.
  EXPECT_EQ(ask(op::kInitiateCapture, {0, 0}).code, rc::kOK);
  EXPECT_EQ(events.size(), 2u);
  // The nearest match is sought among recordings of the same operation; FormatStore does not occur
  // in the trace, so it is refused.
  EXPECT_EQ(ask(op::kFormatStore, {0x00010001}).code, rc::kOperationNotSupported);
}

// Unreadable lines are skipped, as the garbage line in kTrace shows, but a trace that yields no
// transaction is an error with a message.
TEST(ReplayCamera, ATraceWithoutTransactionsIsRefused) {
  RecordedSession session;
  std::string error;
  EXPECT_FALSE(ReadRecordedTrace("nothing here\n", &session, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace virtualcam
