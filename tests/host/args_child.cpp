// Started by the program-running tests: writes what it was given to the file
// named by its first argument, then ends with status 7.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 3;
  // Each argument in hex, so that no byte is lost to a line end or a quote.
  for (int i = 2; i < argc; ++i) {
    std::fputs("arg ", out);
    for (const char* c = argv[i]; *c; ++c) std::fprintf(out, "%02x", unsigned(static_cast<unsigned char>(*c)));
    std::fputc('\n', out);
  }
  const char* value = std::getenv("HOST_TEST_VALUE");
  const char* hidden = std::getenv("HOST_TEST_HIDDEN");
  std::fprintf(out, "value %s\nhidden %s\n", value ? value : "(none)", hidden ? hidden : "(none)");
  std::fprintf(out, "input %s\n", std::getchar() == EOF ? "empty" : "some");
  std::fclose(out);
  return 7;
}
