// Checks every number spelling in the given test files against its correctly
// rounded double. Each line holds the expected bits as 16 hex digits at
// column 15 and the decimal text from column 32; spellings that are not
// JSON numbers are passed over, and out-of-range ones must be refused. Each
// spelling is read twice: as the whole text, and followed by whitespace, so
// that the number does not end the buffer. Then random spellings of up to
// 19 digits, both ways, against the standard library's conversions, and
// malformed ones that must be refused either way.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <fstream>
#include <random>
#include <regex>
#include <string>

#include "read/parse/parse.h"

namespace {

using namespace quillet;

// Whether `spelling` parses to the integer or the double the standard
// library reads from it, alone and with room after it; plain digits beyond
// 64 bits, and other spellings of integers beyond 2^53, are kept as
// written, with that double as their value.
bool reads_as_standard(const std::string &spelling) {
  const bool integral = spelling.find('.') == std::string::npos;
  const bool plain_digits = spelling.find_first_of(".eE") == std::string::npos;
  long long integer = 0;
  double real = 0;
  const char *first = spelling.data();
  const char *last = first + spelling.size();
  const bool fits = integral && std::from_chars(first, last, integer).ec == std::errc();
  if (!fits) std::from_chars(first, last, real);
  for (const std::string &text : {spelling, spelling + std::string(64, ' ')}) {
    Document doc;
    if (!parse_document(text.c_str(), doc)) return false;
    const JsonValue &v = doc.root();
    if (fits) {
      if (v.kind != JsonKind::integer || v.integer != integer) return false;
    } else if (plain_digits) {
      const double value = v.kind == JsonKind::big_integer ? big_integer_value(v) : 0;
      if (v.kind != JsonKind::big_integer || v.string() != spelling || std::memcmp(&value, &real, sizeof real) != 0)
        return false;
    } else {
      // Other spellings of integers beyond 2^53 keep their token too.
      const double value = v.kind == JsonKind::big_integer ? big_integer_value(v) : v.real;
      if ((v.kind != JsonKind::real && v.kind != JsonKind::big_integer) ||
          (v.kind == JsonKind::big_integer && v.string() != spelling) || std::memcmp(&value, &real, sizeof real) != 0)
        return false;
    }
  }
  return true;
}

long check_generated(long &checked) {
  std::mt19937_64 random(20261221);
  long failed = 0;
  for (long i = 0; i < 2000000; ++i) {
    const unsigned digits = 1 + random() % 19;
    const unsigned int_digits = 1 + random() % digits;
    std::string spelling = random() % 2 ? "-" : "";
    for (unsigned k = 0; k < digits; ++k) {
      if (k == int_digits) spelling += '.';
      // Runs of nines and zeros find the carries and exact halves.
      const unsigned kind = random() % 4;
      const char digit = kind == 0 ? '9' : kind == 1 ? '0' : static_cast<char>('0' + random() % 10);
      spelling += k == 0 && int_digits > 1 && digit == '0' ? '1' : digit;
    }
    ++checked;
    if (!reads_as_standard(spelling) && ++failed <= 20) std::printf("wrong: %s\n", spelling.c_str());
  }
  for (const char *bad : {"-", "01", "-01", "00.5", "1.", "-1.", ".5", "-.5", "1.e5", "1e", "1e+", "--1", "+1",
                          "1.5.5", "0x10", "12345678901234567890123456789012345.5."}) {
    for (const std::string &text : {std::string(bad), std::string(bad) + std::string(64, ' ')}) {
      Document doc;
      ++checked;
      if (parse_document(text.c_str(), doc) && ++failed <= 20) std::printf("accepted: %s\n", bad);
    }
  }
  return failed;
}

}  // namespace

int main(int argc, char **argv) {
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
      for (const std::string &spelling : {text, text + std::string(64, ' ')}) {
        Document doc;
        bool parsed = parse_document(spelling.c_str(), doc);
        ++checked;
        bool good;
        if (!parsed) {
          good = std::isinf(want) || want == 0;  // overflow or underflow to zero
        } else {
          const JsonValue &v = doc.root();
          double got = v.kind == JsonKind::integer       ? static_cast<double>(v.integer)
                       : v.kind == JsonKind::big_integer ? big_integer_value(v)
                                                         : v.real;
          good = (v.kind == JsonKind::integer || v.kind == JsonKind::real || v.kind == JsonKind::big_integer) &&
                 std::memcmp(&got, &want, sizeof got) == 0 && !std::isinf(want);
        }
        if (!good && ++failed <= 20)
          std::printf("wrong: %s%s\n", text.c_str(), spelling.size() > text.size() ? " (with room after it)" : "");
      }
    }
  }
  failed += check_generated(checked);
  std::printf("numbers: %ld passed, %ld failed\n", checked - failed, failed);
  return failed == 0 && checked > 0 ? 0 : 1;
}
