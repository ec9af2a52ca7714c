// The file window against the text parse, outside R: every file named (or
// found in the directories named) at several window capacities, then
// synthetic documents whose tokens are moved across refill boundaries at
// every offset, and every proper prefix of those documents, which must fail.
// The rules a window read must keep are in tools/common/window_check.h.
//   window_test [FILE_OR_DIRECTORY...]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/query_check.h"
#include "../common/window_check.h"
#include "read/parse/parse.h"

namespace {

long passed = 0, failed = 0;

void expect(bool ok, const std::string &what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    if (failed <= 50) std::printf("FAIL %s\n", what.c_str());
  }
}

void check_window(const std::string &bytes, std::size_t capacity, const std::string &name) {
  std::string problem = quillet_tools::window_disagreement(bytes, capacity);
  expect(problem.empty(), name + ", window of " + std::to_string(capacity) + ": " + problem);
}

// Queries of pointers to the values of `bytes` (and of pointers that name
// nothing), when it parses, against their resolution in the document.
void check_queries(const std::string &bytes, std::size_t capacity, const std::string &name, std::size_t limit) {
  quillet::Arena arena;
  quillet::ParseScratch scratch;
  quillet::JsonValue root;
  std::vector<std::string> pointers = {"", "x", "/"};
  if (quillet::parse_text(bytes, arena, scratch, root)) quillet_tools::collect_pointers(root, "", pointers, limit);
  for (const std::string &pointer : pointers) {
    std::string problem = quillet_tools::query_disagreement(bytes, capacity, pointer);
    expect(problem.empty(), name + ", window of " + std::to_string(capacity) + ": " + problem);
  }
}

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Valid documents with short tokens of every kind, none longer than 16 bytes
// with its key, so that windows of 64 bytes and more must read them all.
const char *const documents[] = {
    R"(["a\"b","c\\d","\/\b\f","\n\r\t","\u0041\u00e9","\ud83d\ude00","\u0000"])",
    "[\"\xc3\xa9\",\"\xe2\x82\xac\",\"\xf0\x9f\x98\x80\",\"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]",
    "[0,-0,12,-3.5,6.25e-3,7E+2,1e19,-1e-2,0.5,-0.0,5e-324,1e18,1.5E+300]",
    R"({"t":true,"f":false,"n":null,"tt":[true,false,null]})",
    R"([[[{"a":[{}]},[]]],{"b":{"c":[]}},[[[[[[[[1]]]]]]]]])",
    "[ 1 ,\t2\r\n,\n\n 3 ,   {  \"k\"  :  \"v\"  ,\"l\":\t[ ] }                                        ]",
    R"({"a":1,"b":2,"a":[3],"\u0062":"x"})",
    R"("top")",
    "true",
    "null",
    "{}",
    "-12.5e+3",
};

bool is_number(const std::string &doc) { return doc.back() >= '0' && doc.back() <= '9'; }

void synthetic() {
  const std::size_t capacities[] = {16, 17, 32, 64, 100};
  for (std::size_t capacity : capacities)
    for (std::size_t k = 0; k <= capacity; ++k)
      check_window(std::string(k, ' '), capacity, std::to_string(k) + " spaces alone");
  for (const char *document : documents) {
    const std::string doc(document);
    for (std::size_t capacity : capacities) {
      for (std::size_t k = 0; k <= capacity; ++k) {
        const std::string pad(k, ' ');
        const std::string label = "\"" + doc + "\" with " + std::to_string(k) + " spaces";
        check_window(pad + doc, capacity, label + " before");
        check_window(doc + pad, capacity, label + " after");
        check_window(pad + doc + pad + "x", capacity, label + " around, then x");
        check_window(pad + doc + pad + doc, capacity, label + " between two copies");
        check_queries(pad + doc + pad, capacity, label + " around", 200);
        check_queries(pad + doc + pad + "x", capacity, label + " around, then x", 4);
        if (capacity >= 64) {
          quillet::Arena arena;
          quillet::JsonValue root;
          expect(quillet_tools::read_through_window(pad + doc, capacity, arena, root) == quillet::WindowRead::ok,
                 label + " before, window of " + std::to_string(capacity) + ": not read");
        }
      }
    }
    // A document cut short is never read, by the text parse or the window;
    // only a number's prefix can be a document itself.
    if (is_number(doc)) continue;
    for (std::size_t cut = 0; cut < doc.size(); ++cut) {
      const std::string prefix = " \n" + doc.substr(0, cut);
      quillet::Arena arena;
      quillet::ParseScratch scratch;
      quillet::JsonValue root;
      expect(!quillet::parse_text(prefix, arena, scratch, root),
             "the text parse read \"" + prefix + "\", a prefix of \"" + doc + "\"");
      for (std::size_t capacity : {16, 64, 4096}) {
        quillet::Arena window_arena;
        quillet::JsonValue window_root;
        quillet::WindowRead read = quillet_tools::read_through_window(prefix, capacity, window_arena, window_root);
        bool blank = quillet_tools::all_space(prefix);
        expect(read == (blank ? quillet::WindowRead::no_document : quillet::WindowRead::invalid),
               "the window gave \"" + std::string(quillet_tools::outcome_name(read)) + "\" for \"" + prefix +
                   "\", a prefix of \"" + doc + "\"");
        check_window(prefix, capacity, "prefix \"" + prefix + "\"");
        check_queries(prefix, capacity, "prefix \"" + prefix + "\"", 4);
      }
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      for (const auto &entry : fs::directory_iterator(argv[i]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.push_back(argv[i]);
    }
  }
  std::sort(files.begin(), files.end());
  const std::size_t capacities[] = {8, 16, 32, 64, 100, 256, 4096, 1048576};
  for (const fs::path &file : files) {
    const std::string bytes = read_file(file);
    for (std::size_t capacity : capacities) {
      check_window(bytes, capacity, file.filename().string());
      check_queries(bytes, capacity, file.filename().string(), capacity < 256 ? 20 : 300);
    }
  }
  synthetic();
  std::printf("window_test: %ld passed, %ld failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
