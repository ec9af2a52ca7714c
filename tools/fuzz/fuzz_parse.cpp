// libFuzzer target for the JSON parser. Each input is parsed
//   - as a NUL-terminated text (parse_document) and with its explicit length
//     (parse_text), which must agree when the input holds no zero byte;
//   - a second time with the scratch buffers of the first parse, which must
//     give the same document;
//   - through the file window, with a capacity taken from the first byte,
//     which must agree with the text parse (tools/common/window_check.h).
// Every number of a valid input, parsed alone, must be the value strtod
// reads: bit for bit for doubles, after rounding for integers.
// A violation aborts, which libFuzzer reports as a crash.
//
// Built with -DQUILLET_FUZZ_REPLAY it gets a main that runs the target over
// the files and directories named on the command line instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../common/window_check.h"
#include "read/document.h"

namespace {

const char *current_input = nullptr;  // the file being replayed, if any

[[noreturn]] void fail(const std::string &problem) {
  std::fprintf(stderr, "fuzz_parse: %s%s%s\n", problem.c_str(), current_input ? " in " : "",
               current_input ? current_input : "");
  std::abort();
}

// Log-spaced from 16 to 3840 bytes, so that small windows, with frequent
// refills, come up as often as large ones.
std::size_t window_capacity(unsigned char first) {
  unsigned k = first % 64;
  return (std::size_t{16} << (k / 8)) * (8 + k % 8) / 8;
}

void check_number(std::string_view token) {
  if (token[0] != '-' && !quillet::grammar_detail::is_digit(static_cast<unsigned char>(token[0]))) return;
  std::string alone(token);
  quillet::Document doc;
  if (!quillet::parse_document(alone, doc)) fail("a number of a valid text is invalid alone: " + alone);
  double expected = std::strtod(alone.c_str(), nullptr);
  const quillet::JsonValue &v = doc.root();
  bool same = v.kind == quillet::JsonKind::real      ? std::memcmp(&v.real, &expected, sizeof expected) == 0
              : v.kind == quillet::JsonKind::integer ? static_cast<double>(v.integer) == expected
                                                     : false;
  if (!same) fail("the number " + alone + " is not what strtod reads");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace quillet;
  const std::string text(reinterpret_cast<const char *>(data), size);

  Document doc;
  const bool terminated_ok = parse_document(text.c_str(), doc);

  Arena arena;
  ParseScratch scratch;
  JsonValue root;
  const bool ok = parse_text(text, arena, scratch, root);
  if (text.find('\0') == std::string::npos &&
      (terminated_ok != ok || (ok && !quillet_tools::same_tree(doc.root(), root))))
    fail("the NUL-terminated and the explicit-length parse disagree");

  Arena again_arena;
  JsonValue again;
  if (parse_text(text, again_arena, scratch, again) != ok || (ok && !quillet_tools::same_tree(root, again)))
    fail("a second parse with the same scratch buffers disagrees with the first");

  if (ok) quillet_tools::for_each_scalar(text, [](std::string_view token, bool) { check_number(token); });

  const std::size_t capacity = window_capacity(size ? data[0] : 0);
  const std::string problem = quillet_tools::window_disagreement(text, capacity);
  if (!problem.empty()) fail(problem + " (window of " + std::to_string(capacity) + " bytes)");
  return 0;
}

#ifdef QUILLET_FUZZ_REPLAY
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      for (const auto &entry : fs::recursive_directory_iterator(argv[i]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else if (fs::is_regular_file(argv[i])) {
      files.push_back(argv[i]);
    } else {
      std::fprintf(stderr, "fuzz_parse: no such file or directory: %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path &file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = file.string();
    current_input = name.c_str();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  }
  std::printf("fuzz_parse: replayed %zu inputs without a failure\n", files.size());
  return 0;
}
#endif
