// The other process of the exit test: opens a session on the fake camera,
// reads the first chunk of an object, which leaves the camera's lock parked,
// reports 'p' on stdout and ends at once, session open and lock parked.
#include <cstdio>

#include "support/library_under_test.h"

int main() {
  testenv::LibraryUnderTest lib("fake");
  lib.transport()->handlers[0x901B] = [](const fake::Command& c) {
    fake::Reply reply;
    reply.data.assign(c.header.params[2], 0x5A);
    reply.params[0] = c.header.params[2];
    return reply;
  };
  const uint32_t device = testenv::OpenFakeSession(lib);
  if (device == 0) return 3;
  uint8_t chunk[64];
  uint32_t count = 0;
  if (lib->ReadObjectChunk(device, 0x42, 0, sizeof chunk, 1, &count, chunk) != 0) return 4;
  std::fputc('p', stdout);
  std::fflush(stdout);
  return 0;
}
