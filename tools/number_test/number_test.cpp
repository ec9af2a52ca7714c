// Checks every number spelling in the given test files against its correctly
// rounded double. Each line holds the expected bits as 16 hex digits at
// column 15 and the decimal text from column 32; spellings that are not
// JSON numbers are passed over, and out-of-range ones must be refused.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "read/parse.h"

int main(int argc, char **argv) {
  using namespace quillet;
  const std::regex json_number("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][-+]?[0-9]+)?");
  long checked = 0, failed = 0;
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a]);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() < 32) continue;
      std::string text = line.substr(31);
      if (!std::regex_match(text, json_number)) continue;
      unsigned long long bits = std::strtoull(line.substr(14, 16).c_str(), nullptr, 16);
      double want;
      std::memcpy(&want, &bits, sizeof want);
      Document doc;
      bool parsed = parse_document(text.c_str(), doc);
      ++checked;
      bool good;
      if (!parsed) {
        good = std::isinf(want) || want == 0;  // overflow or underflow to zero
      } else {
        const JsonValue &v = doc.root();
        double got = v.kind == JsonKind::integer ? static_cast<double>(v.integer) : v.real;
        good = (v.kind == JsonKind::integer || v.kind == JsonKind::real) &&
               std::memcmp(&got, &want, sizeof got) == 0 && !std::isinf(want);
      }
      if (!good && ++failed <= 20) std::printf("wrong: %s\n", text.c_str());
    }
  }
  std::printf("numbers: %ld passed, %ld failed\n", checked - failed, failed);
  return failed == 0 && checked > 0 ? 0 : 1;
}
