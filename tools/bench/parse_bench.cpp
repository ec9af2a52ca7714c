// Throughput of parse_document on whole files held in memory: for each file,
// the best of several timed rounds, each parsing the text many times into a
// fresh document (as every call from R does). Reading the file is not timed.
//   parse_bench FILE...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "read/parse.h"

namespace {

constexpr int rounds = 7;
constexpr double round_seconds = 0.3;  // each round parses for at least this long

bool parse_once(const std::string &text) {
  quillet::Document doc;
  return quillet::parse_document(text, doc);
}

}  // namespace

int main(int argc, char **argv) {
  using clock = std::chrono::steady_clock;
  std::printf("%-24s %10s %10s\n", "file", "bytes", "MB/s");
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "parse_bench: cannot open %s\n", argv[i]);
      return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parse_once(text)) {
      std::fprintf(stderr, "parse_bench: %s is not valid JSON\n", argv[i]);
      return 1;
    }
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
      long parses = 0;
      const auto start = clock::now();
      double elapsed;
      do {
        parse_once(text);
        ++parses;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
      } while (elapsed < round_seconds);
      const double rate = static_cast<double>(text.size()) * parses / elapsed / 1e6;
      if (rate > best) best = rate;
    }
    std::string name(argv[i]);
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-24s %10zu %10.0f\n", name.c_str(), text.size(), best);
  }
  return 0;
}
