/*
 * Drives the transport through its exported functions, loaded at run time as a client would, with
 * a virtual camera at the other end. Environment variables set once for the suite choose that
 * camera, its storage folder and its limits, so they must be in place before the camera list is
 * asked for. Each test resolves the exports, copies the one listed entry and opens sessions from
 * it; Send then builds the raw command and response blocks, while an EventLog gathers what arrives
 * unasked. The storage folder is not emptied between tests, so checks on it use minimums or values
 * read in the same test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "host/files.h"
#include "ptpclass/transport.h"
#include "support/event_log.h"
#include "support/host.h"

namespace {

using namespace ptpclass;

// The pointers hold nothing usable until Load has run; the fixture runs it before each test.
struct Brelm {
  void* module = nullptr;
  FnGetCameraModels getCameraModels;
  FnOpenSession openSession;
  FnCloseSession closeSession;
  FnSendCommand sendCommand;
  FnObjectList objectListStatus, rebuildObjectList;
  FnReadSetting readSetting;
  FnWriteSetting writeSetting;
  FnReleaseControlEx releaseControlEx;
  FnReleaseControlGetReleasedData releasedData;
  FnReleaseControlGetViewFinderData viewFinderData;
  FnGetFunctionMapNum functionMapNum;
  FnPutFile putFile;
  FnPutFileEx putFileEx;
  FnCreateDir createDir;

  // 32-bit Windows exports the __stdcall names decorated with their argument bytes.
  template <typename T>
  void Resolve(T* slot, const char* name, int argumentBytes) {
#if defined(_WIN32) && !defined(_WIN64)
    // BROpenSession takes four arguments of four bytes, so it is looked up as _BROpenSession@16.
    const std::string exported = "_" + std::string(name) + "@" + std::to_string(argumentBytes);
#else
    const std::string exported = name;
    (void)argumentBytes;
#endif
    *slot = reinterpret_cast<T>(testhost::Resolve(module, exported.c_str()));
    // A failed ASSERT leaves only this function, so Load goes on to the next name and one run
    // reports every export that can't be found.
    ASSERT_NE(*slot, nullptr) << exported;
  }
  // The numbers are the argument bytes, four for each parameter on 32-bit Windows; elsewhere they
  // are ignored. A changed signature needs its number changed here too.
  void Load() {
    std::string error;
    module = testhost::LoadModule(BRELM_PATH, &error);
    ASSERT_NE(module, nullptr) << error;
    Resolve(&getCameraModels, "BRGetCameraModels", 8);
    Resolve(&openSession, "BROpenSession", 16);
    Resolve(&closeSession, "BRCloseSession", 4);
    Resolve(&sendCommand, "BRSendCommand", 24);
    Resolve(&objectListStatus, "GetObjectListStatus", 8);
    Resolve(&rebuildObjectList, "RebuildObjectList", 8);
    Resolve(&readSetting, "KTReadSetting", 12);
    Resolve(&writeSetting, "KTWriteSetting", 12);
    Resolve(&releaseControlEx, "KTReleaseControlEx", 24);
    Resolve(&releasedData, "KTReleaseControlGetReleasedData", 16);
    Resolve(&viewFinderData, "KTReleaseControlGetViewFinderData", 8);
    Resolve(&functionMapNum, "KTGetFunctionMapNum", 8);
    Resolve(&putFile, "KTPutFile", 12);
    Resolve(&putFileEx, "KTPutFileEx", 20);
    Resolve(&createDir, "KTCreateDir", 8);
  }
};

using testenv::EventLog;

// One transaction as the library builds it.
struct Transaction {
  // The response starts with a 30-byte header: the code at 0, the session id at 2, the transaction
  // id at 6 and five parameters from 10. Data follows directly after it.
  std::vector<uint8_t> command, response;
  uint32_t received = 0;
  PtpResponseBlock* header() { return reinterpret_cast<PtpResponseBlock*>(response.data()); }
  // The header's fields by value: the record is packed.
  uint16_t code() const { uint16_t v; std::memcpy(&v, response.data(), 2); return v; }
  // Copied out byte by byte, since offsets such as 2 and 6 are not aligned for a 32-bit read.
  uint32_t word(size_t offset) const {
    uint32_t v;
    std::memcpy(&v, response.data() + offset, 4);
    return v;
  }
  // Counts from zero: param(0) is at byte 10 and param(1) at byte 14.
  uint32_t param(size_t i) const { return word(10 + 4 * i); }
  const uint8_t* data() const { return response.data() + kResponseHeaderSize; }
  // Valid only once the received count covers the header; with less, the unsigned subtraction
  // wraps to a huge size.
  uint32_t dataSize() const { return received - kResponseHeaderSize; }
};

class TransportTest : public ::testing::Test {
 protected:
  // The limits are kept small so that ordinary test data passes them, and the 100 ms chunk timeout
  // lets a test wait for it. The configuration path names a file that nothing here creates.
  static void SetUpTestSuite() {
    root = host::MakeUniqueFolder(host::JoinPath(host::TempFolder(), "brelm-test-"));
    ASSERT_FALSE(root.empty());
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "1");
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_STORAGE", (root + "/store").c_str());
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_MAX_READ", "65536");
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_MAX_WRITE", "4096");
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_CHUNK_TIMEOUT_MS", "100");
    testhost::SetEnvironment("PTPCLASS_TRANSPORT_CONFIG", (root + "/none.json").c_str());
  }
  static void TearDownTestSuite() { host::RemoveTree(root); }

  // Exactly one camera must be listed. Its entry is copied by value, so the tests don't depend on
  // how long the library keeps its own array.
  void SetUp() override {
    brelm.Load();
    uint32_t count = 0;
    CameraModelEntry** entries = nullptr;
    ASSERT_EQ(brelm.getCameraModels(&count, &entries), 0);
    ASSERT_EQ(count, 1u);
    entry = *entries[0];
  }

  // Checks with EXPECT because a function that returns a value can't use ASSERT; on failure the
  // caller gets the handle as it stands, possibly 0. The log receives the session's events and so
  // must outlive the session.
  uint32_t Open(EventLog* log) {
    uint32_t handle = 0;
    EXPECT_EQ(brelm.openSession(&entry, &EventLog::Record, log, &handle), 0);
    EXPECT_NE(handle, 0u);
    return handle;
  }

  // Runs one transaction and returns the library's result. Without an explicit phase, outgoing
  // data selects the write phase and anything else the read phase. The ids 77 and 1234 are the
  // same in every call, so a test can check that they come back.
  int32_t Send(uint32_t device, uint16_t code, std::vector<uint32_t> params, Transaction* t,
               uint32_t capacity = 65536, const std::vector<uint8_t>* out = nullptr,
               uint32_t phase = 0) {
    t->command.assign(kCommandHeaderSize + (out ? out->size() : 0) + 1, 0);
    auto* c = reinterpret_cast<PtpCommandBlock*>(t->command.data());
    c->opcode = code;
    c->sessionId = 77;
    c->transactionId = 1234;
    for (size_t i = 0; i < params.size(); ++i) c->params[i] = params[i];
    c->paramCount = uint32_t(params.size());
    c->nextPhase = phase ? phase : out ? kPhaseWrite : kPhaseRead;
    if (out) std::memcpy(t->command.data() + kCommandHeaderSize, out->data(), out->size());
    // One byte more than the library is told about, all filled with 0xEE: if the last byte
    // changes, the library wrote past the capacity.
    t->response.assign(kResponseHeaderSize + capacity + 1, 0xEE);
    t->received = 0;
    return brelm.sendCommand(device, c, uint32_t(kCommandHeaderSize + (out ? out->size() : 0)),
                             t->header(), kResponseHeaderSize + capacity, &t->received);
  }

  // Asks for the handles of JPEG objects on all storages, so folders and uploaded binary files are
  // left out.
  std::vector<uint32_t> Handles(uint32_t device) {
    Transaction t;
    EXPECT_EQ(Send(device, 0x1007, {0xFFFFFFFF, 0x3801, 0}, &t), 0);
    std::vector<uint32_t> out;
    uint32_t n = 0;
    std::memcpy(&n, t.data(), 4);
    // Stops at the announced count or at the end of the received data, whichever comes first.
    // Three handles need 16 bytes: the last one, i = 2, passes because 4 + 4 * 3 is 16.
    for (uint32_t i = 0; i < n && 4 + 4 * (i + 1) <= t.dataSize(); ++i) {
      uint32_t h;
      std::memcpy(&h, t.data() + 4 + 4 * i, 4);
      out.push_back(h);
    }
    return out;
  }

  static inline std::string root;
  Brelm brelm;
  CameraModelEntry entry{};
};

TEST_F(TransportTest, ListsTheVirtualCameraWithAUniquePath) {
  EXPECT_STREQ(entry.name, "Virtual Camera");
  EXPECT_EQ(entry.pathForm, kPathInline);
  std::u16string path;
  // The path is stored as bytes, low byte first, and is read as up to 128 UTF-16 units, ending
  // early at a pair of zero bytes.
  for (size_t i = 0; i < 128 && (entry.devicePath[2 * i] | entry.devicePath[2 * i + 1]); ++i)
    path.push_back(char16_t(entry.devicePath[2 * i] | entry.devicePath[2 * i + 1] << 8));
  EXPECT_EQ(path, u"virtual\\0001");
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "0");
  // Starts at 9 so that the zero below must have been written by the call.
  uint32_t count = 9;
  CameraModelEntry** entries = nullptr;
  EXPECT_EQ(brelm.getCameraModels(&count, &entries), 0);
  EXPECT_EQ(count, 0u);
  // Put back because the next test's setup expects one camera.
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "1");
}

TEST_F(TransportTest, DefaultStorageIsFilledWithSamplesOnFirstUse) {
  // The user's data folder, as its variable names it on each host.
  const char* dataVariable = host::PathSeparator() == '/' ? "XDG_DATA_HOME" : "LOCALAPPDATA";
  const char* dataWas = std::getenv(dataVariable);
  // Copied at once: changing the environment may invalidate the pointer that getenv returned.
  // Later the pointer only tells whether the variable was set at all.
  const std::string dataSaved = dataWas ? dataWas : "";
  std::string data = root + "/xdg-data";
  std::string saved = std::getenv("PTPCLASS_VIRTUAL_STORAGE");
  // With no storage folder named, the library has to fall back to the user's data folder, which
  // the next line moves into the test's own tree.
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_STORAGE", nullptr);
  testhost::SetEnvironment(dataVariable, data.c_str());
  EventLog log;
  uint32_t device = Open(&log);
  std::string dir = data + "/ptpclass/virtual-camera/DCIM/100VIRT";
  for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/" + name)) << name;
  EXPECT_EQ(Handles(device).size(), 3u);
  EXPECT_EQ(brelm.closeSession(device), 0);
  // A directory that exists is used as it is: no samples come back.
  std::filesystem::remove(dir + "/IMG_0002.JPG");
  device = Open(&log);
  // Two of the three samples remain; a count of three would mean that the deleted one had been
  // created again.
  EXPECT_EQ(Handles(device).size(), 2u);
  EXPECT_EQ(brelm.closeSession(device), 0);
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_STORAGE", saved.c_str());
  testhost::SetEnvironment(dataVariable, dataWas ? dataSaved.c_str() : nullptr);
}

TEST_F(TransportTest, TransactionsFillTheResponseAndNeverPassTheCapacity) {
  EventLog log;
  uint32_t device = Open(&log);
  Transaction t;
  ASSERT_EQ(Send(device, 0x1001, {}, &t), 0);
  EXPECT_EQ(t.code(), 0x2001);
  EXPECT_EQ(t.word(2), 77u);  // the caller's ids come back
  EXPECT_EQ(t.word(6), 1234u);
  // More than 31 means at least two bytes of data behind the 30-byte header.
  EXPECT_GT(t.received, 31u);

  auto jpegs = Handles(device);
  ASSERT_FALSE(jpegs.empty());
  // A data phase larger than the capacity: an error, and not a byte past it.
  ASSERT_EQ(Send(device, 0x1009, {jpegs[0]}, &t, 100), 0x10003);
  // The count stops at the limit, 30 + 100 = 130 bytes, although the picture is larger.
  EXPECT_EQ(t.received, kResponseHeaderSize + 100);
  EXPECT_EQ(t.response.back(), 0xEE);
  // A PTP failure is the response code, with the header filled.
  ASSERT_EQ(Send(device, 0x1008, {0xDEAD}, &t), 0x2009);
  // A refusal by the camera is returned as its own 16-bit response code, whereas a failure of the
  // transport, such as 0x10003 above, lies beyond 16 bits. The camera's OK, 0x2001, is returned as
  // 0.
  EXPECT_EQ(t.code(), 0x2009);
  EXPECT_EQ(t.received, kResponseHeaderSize);
  EXPECT_EQ(Send(device, 0x1234, {}, &t), 0x2005);
  // Chunked read: response parameter 1 is the bytes sent.
  ASSERT_EQ(Send(device, 0x901B, {jpegs[0], 0, 1000, 0}, &t, 1000), 0);
  EXPECT_EQ(t.param(0), 1000u);
  EXPECT_EQ(t.dataSize(), 1000u);

  // Malformed calls.
  PtpCommandBlock c{};
  PtpResponseBlock r{};
  uint32_t received = 5;
  c.nextPhase = kPhaseNone;
  // From here each call has one thing wrong. The sizes 38 and 30 are exactly the command and
  // response headers, so 37 and 29 are each one byte short.
  EXPECT_NE(brelm.sendCommand(device, nullptr, 38, &r, 30, &received), 0);
  EXPECT_NE(brelm.sendCommand(device, &c, 37, &r, 30, &received), 0);
  EXPECT_NE(brelm.sendCommand(device, &c, 38, &r, 29, &received), 0);
  EXPECT_NE(brelm.sendCommand(device, &c, 38, &r, 30, nullptr), 0);
  EXPECT_NE(brelm.sendCommand(0, &c, 38, &r, 30, &received), 0);
  // The block has room for five parameters, so a count of six must be refused.
  c.paramCount = 6;
  EXPECT_NE(brelm.sendCommand(device, &c, 38, &r, 30, &received), 0);
  // Set back to a valid count, so that the unknown phase is the only thing left to refuse.
  c.paramCount = 0;
  c.nextPhase = 9;
  EXPECT_NE(brelm.sendCommand(device, &c, 38, &r, 30, &received), 0);
  EXPECT_EQ(brelm.closeSession(device), 0);
  // A closed handle is dead: neither a second close nor a command may succeed on it.
  EXPECT_NE(brelm.closeSession(device), 0);
  EXPECT_NE(Send(device, 0x1001, {}, &t), 0);
}

TEST_F(TransportTest, UploadDownloadAndEvents) {
  EventLog log;
  uint32_t device = Open(&log);
  // More than twice the 4096-byte write limit set for the suite, so the upload can't fit in one
  // write of that size.
  std::vector<uint8_t> body(10000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 13);
  std::string file = root + "/upload.bin";
  // The stream is a temporary that closes at the end of this statement, so the whole file is
  // written before the library opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(body.data()), body.size());
  uint32_t handle = 0;
  // Pointers cross this interface as integers. The handle is filled in by the time the call
  // returns, and the event and the download below must agree with it.
  ASSERT_EQ(brelm.putFileEx(device, uintptr_t(file.c_str()), 0, 0, uintptr_t(&handle)), 0);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(log.WaitFor(0x00014002, handle));  // ObjectAdded
  Transaction t;
  ASSERT_EQ(Send(device, 0x1009, {handle}, &t), 0);
  EXPECT_EQ(std::vector<uint8_t>(t.data(), t.data() + t.dataSize()), body);
  EXPECT_EQ(brelm.putFile(device, uintptr_t("/nonexistent/file"), 0), 0x1000A);
  EXPECT_EQ(brelm.createDir(device, uintptr_t("ALBUM")), 0);
  // A name that climbs out of its folder is refused, as is a null one.
  EXPECT_NE(brelm.createDir(device, uintptr_t("../x")), 0);
  EXPECT_NE(brelm.createDir(device, 0), 0);
  uint32_t count = 0;
  ASSERT_EQ(brelm.objectListStatus(device, uintptr_t(&count)), 0);
  // A minimum, because other tests may have left objects in the same folder. The rebuilt count
  // below can be exact, since nothing is added between the two calls.
  EXPECT_GE(count, 6u);
  uint32_t rebuilt = 0;
  ASSERT_EQ(brelm.rebuildObjectList(device, uintptr_t(&rebuilt)), 0);
  EXPECT_EQ(rebuilt, count);
  // A chunked read left open is ended by the camera, which raises the
  // releasing bit.
  ASSERT_EQ(Send(device, 0x901B, {handle, 0, 1000, 1}, &t, 1000), 0);
  // The last parameter of the read, 1, leaves it open; nobody continues it, so the camera gives up
  // after the 100 ms timeout set for the suite.
  EXPECT_TRUE(log.WaitFor(0x00014001 | kEventReleasesParkedLock, ~0u));
  EXPECT_EQ(brelm.closeSession(device), 0);
  size_t seen = log.events.size();
  // Twice the chunk timeout, long enough for timed work that outlived the session to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(log.events.size(), seen);  // nothing after close
}

TEST_F(TransportTest, ExtendedFunctions) {
  EventLog log;
  uint32_t device = Open(&log);
  // The capability word, as the library reads it at open: it selects the
  // sized block, so the whole function map is written.
  Transaction capability;
  ASSERT_EQ(Send(device, 0x1015, {0xD030}, &capability), 0);
  uint32_t n = 0;
  // Asked before the block is read, because the caller must size its buffer from this count.
  ASSERT_EQ(brelm.functionMapNum(device, &n), 0);
  EXPECT_EQ(n, 48u);
  // 656 + 4 * 48 = 848 bytes of block and 20 spare ones, whose first shows whether the library
  // wrote too far.
  std::vector<uint8_t> block(656 + 4 * n + 20, 0xEE);
  ASSERT_EQ(brelm.readSetting(device, 9, block.data()), 0);
  // The count is 16 bits at offset 652, low byte first, and the entries follow from 654.
  EXPECT_EQ(block[652] | block[653] << 8, int(n));
  uint32_t entry0;
  std::memcpy(&entry0, &block[654], 4);
  EXPECT_EQ(entry0 & 0xC0000000u, 0xC0000000u);
  EXPECT_EQ(block[656 + 4 * n], 0xEE);  // nothing past the block
  // Only the 652 bytes in front of the count are written back. Reading the first and the last of
  // them again shows that the whole area was taken.
  std::vector<uint8_t> area(652, 0x11);
  ASSERT_EQ(brelm.writeSetting(device, 9, area.data()), 0);
  ASSERT_EQ(brelm.readSetting(device, 9, block.data()), 0);
  EXPECT_EQ(block[0], 0x11);
  EXPECT_EQ(block[651], 0x11);
  EXPECT_NE(brelm.readSetting(device, 3, block.data()), 0);
  EXPECT_NE(brelm.readSetting(device, 9, nullptr), 0);

  uint8_t release[48] = {};
  ASSERT_EQ(brelm.releaseControlEx(device, 10, 0, 0, 48, uintptr_t(release)), 0);
  EXPECT_EQ(release[8], 1);   // 0xD00C
  EXPECT_EQ(release[28], 3);  // 0xD01D
  // The buffer must hold the full 48 bytes; one byte less is refused, and so is a null address.
  EXPECT_NE(brelm.releaseControlEx(device, 10, 0, 0, 47, uintptr_t(release)), 0);
  EXPECT_NE(brelm.releaseControlEx(device, 10, 0, 0, 48, 0), 0);
  uint32_t size = 0;
  // Nothing has been captured in this session yet, so there is no image to size and the call
  // fails.
  EXPECT_EQ(brelm.releasedData(device, 0, 0, uintptr_t(&size)), 0x10009);
  uint32_t captured = 0;
  // The four bytes receive the new object's handle, the same one that the ObjectAdded event
  // carries.
  ASSERT_EQ(brelm.releaseControlEx(device, 1, 0, 0, 4, uintptr_t(&captured)), 0);
  EXPECT_TRUE(log.WaitFor(0x00014002, captured));
  // A null buffer with capacity 0 asks for the size alone.
  ASSERT_EQ(brelm.releasedData(device, 0, 0, uintptr_t(&size)), 0);
  ASSERT_GT(size, 1000u);
  std::vector<uint8_t> image(size);
  // One byte too few fails, yet the image must stay available, because the next call fetches it
  // whole.
  EXPECT_EQ(brelm.releasedData(device, uintptr_t(image.data()), size - 1, uintptr_t(&size)), 0x10008);
  ASSERT_EQ(brelm.releasedData(device, uintptr_t(image.data()), size, uintptr_t(&size)), 0);
  EXPECT_EQ(image[0], 0xFF);
  EXPECT_EQ(image[size - 1], 0xD9);  // JPEG end marker: the whole image came

  // The library reads the buffer and capacity from this record and writes the size back, so the
  // order and types of the fields must stay as they are.
  struct {
    void* buffer;
    uint32_t capacity, size;
  } frame{nullptr, 0, 0};
  std::vector<uint8_t> frameBuffer(64 * 1024);
  frame.buffer = frameBuffer.data();
  frame.capacity = 16;
  EXPECT_EQ(brelm.viewFinderData(device, uintptr_t(&frame)), 0x10008);
  // The needed size is reported even when the call fails, so a caller can grow its buffer and try
  // again.
  EXPECT_GT(frame.size, 16u);
  frame.capacity = uint32_t(frameBuffer.size());
  ASSERT_EQ(brelm.viewFinderData(device, uintptr_t(&frame)), 0);
  EXPECT_EQ(frameBuffer[0], 0xFF);
  EXPECT_NE(brelm.viewFinderData(device, 0), 0);
  EXPECT_EQ(brelm.closeSession(device), 0);
  EXPECT_EQ(brelm.functionMapNum(device, &n), 0x10001);
}

TEST_F(TransportTest, SessionsOnSeveralThreads) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Each thread writes only its own handle slot and log, so neither needs a lock; the failure
  // count is shared and therefore atomic.
  std::vector<uint32_t> handles(kThreads);
  EventLog logs[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      handles[i] = Open(&logs[i]);
      for (int k = 0; k < 50; ++k) {
        Transaction t;
        // Eight bytes are a count and at least one storage id.
        if (Send(handles[i], 0x1004, {}, &t) != 0 || t.dataSize() < 8) ++failures;
        // The camera returns the two parameters it was sent. As i and k differ for each call, a
        // reply that went to the wrong session would show.
        if (Send(handles[i], 0x9001, {uint32_t(i), uint32_t(k)}, &t, 0) != 0 ||
            t.param(0) != uint32_t(i) || t.param(1) != uint32_t(k)) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // unique only finds equal neighbours, so the handles are sorted first. Afterwards a position no
  // longer matches its thread, which is fine since all the sessions are still open.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
  // Two threads on one session.
  std::thread a([&] {
    for (int k = 0; k < 50; ++k) {
      Transaction t;
      if (Send(handles[0], 0x1004, {}, &t) != 0) ++failures;
    }
  });
  // Runs against the other thread on the same handle with a different operation. Both send the
  // same ids, so the library can't rely on those to tell the calls apart.
  std::thread b([&] {
    for (int k = 0; k < 50; ++k) {
      Transaction t;
      if (Send(handles[0], 0x1015, {0xD02E}, &t) != 0) ++failures;
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // Closed while the logs still exist, since the sessions deliver events into them.
  for (uint32_t h : handles) EXPECT_EQ(brelm.closeSession(h), 0);
}

}  // namespace
