// Throughput of parse_document on whole files held in memory: for each file,
// the best of several timed rounds, each parsing the text many times into a
// fresh document (as every call from R does), and the same for validation
// alone (is_valid_text). Reading the file is not timed.
// Then the same for generated texts whose keys differ only in the middle,
// which a hash of the keys' ends alone would pile into one chain: their
// throughput must not fall as they grow.
//   parse_bench FILE...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "read/parse/parse.h"

namespace {

constexpr int rounds = 7;
constexpr double round_seconds = 0.3;  // each round parses for at least this long

bool parse_once(const std::string &text) {
  quillet::Document doc;
  return quillet::parse_document(text, doc);
}

// `count` keys "prefix__0000000__suffix", "prefix__0000001__suffix", ...
// from `first` on, as members of one object with small integer values.
std::string middle_keys_object(long first, long count) {
  std::string text = "{";
  char member[64];
  for (long i = first; i < first + count; ++i) {
    std::snprintf(member, sizeof member, "%s\"prefix__%07ld__suffix\":%ld", i == first ? "" : ",", i,
                  i % 100);
    text += member;
  }
  return text + "}";
}

// An array of `records` objects, each with `keys` such members of its own.
std::string middle_keys_records(long records, long keys) {
  std::string text = "[";
  for (long r = 0; r < records; ++r) {
    if (r != 0) text += ',';
    text += middle_keys_object(r * keys, keys);
  }
  return text + "]";
}

// The best throughput of `pass` over `text`, in MB/s.
template <class Pass>
double best_rate(const std::string &text, Pass pass) {
  using clock = std::chrono::steady_clock;
  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    long passes = 0;
    const auto start = clock::now();
    double elapsed;
    do {
      pass(text);
      ++passes;
      elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < round_seconds);
    const double rate = static_cast<double>(text.size()) * passes / elapsed / 1e6;
    if (rate > best) best = rate;
  }
  return best;
}

// Prints the best throughput of parsing and of validating `text`; false when
// it is not valid.
bool report(const std::string &name, const std::string &text) {
  if (!parse_once(text) || !quillet::is_valid_text(text)) {
    std::fprintf(stderr, "parse_bench: %s is not valid JSON\n", name.c_str());
    return false;
  }
  const double parse = best_rate(text, parse_once);
  const double validate = best_rate(text, [](const std::string &t) { return quillet::is_valid_text(t); });
  std::printf("%-32s %10zu %10.0f %12.0f\n", name.c_str(), text.size(), parse, validate);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::printf("%-32s %10s %10s %12s\n", "input", "bytes", "parse MB/s", "validate MB/s");
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "parse_bench: cannot open %s\n", argv[i]);
      return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name(argv[i]);
    if (!report(name.substr(name.find_last_of('/') + 1), text)) return 1;
  }
  const bool generated = report("middle keys, 1 x 80000", middle_keys_object(0, 80000)) &&
                         report("middle keys, 1 x 1000000", middle_keys_object(0, 1000000)) &&
                         report("middle keys, 80000 x 16", middle_keys_records(80000, 16));
  return generated ? 0 : 1;
}
