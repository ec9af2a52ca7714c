// libFuzzer target for minifying and prettifying text (read/text/relayout.h).
// Each input is the text; its first byte also picks a third indentation
// (3 to 64 spaces, besides 0 and 2) and the fraction of the layout's length
// given as one of the limits.
//
// Minifying must succeed exactly on the text is_valid_text accepts. On
// valid text its output must be the text without the whitespace outside
// strings, itself valid, and minify to itself. For each indentation the
// layout must be the one the byte-by-byte reference writes
// (tools/common/relayout_reference.h), be valid, minify back to the
// minified text and prettify to itself; prettifying the minified text must
// give it too, unless the text holds an empty container with whitespace
// inside, which keeps a line of its own. Under a limit the layout must come
// whole when it fits and not at all when it is longer: at its length, one
// byte short, around twice the text's length (where measuring starts) and a
// fraction of it. Text that is not valid need not lay out in any sense,
// but must stay within its bytes and its limit.
// A violation aborts, which libFuzzer reports as a crash.
//
// Built with -DQUILLET_FUZZ_REPLAY it gets a main that runs the target over
// the files and directories named on the command line instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "../common/relayout_reference.h"
#include "read/parse/parse.h"
#include "read/text/relayout.h"

namespace {

const char *current_input = nullptr;  // the file being replayed, if any

constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

[[noreturn]] void fail(const std::string &problem) {
  std::fprintf(stderr, "fuzz_relayout: %s%s%s\n", problem.c_str(), current_input ? " in " : "",
               current_input ? current_input : "");
  std::abort();
}

std::string minified(const std::string &text, bool &valid) {
  quillet::Text out;
  valid = quillet::minify(text, out);
  return valid ? std::string(out.bytes.get(), out.size) : std::string();
}

void check_limits(const std::string &text, int indent, const std::string &pretty, unsigned char first) {
  const std::size_t twice = 2 * text.size();
  const std::size_t limits[] = {pretty.size(), pretty.size() - 1, twice - 1, twice, twice + 1,
                                pretty.size() * (first % 8) / 8};
  for (const std::size_t limit : limits) {
    const std::optional<std::string> out = quillet::prettify(text, indent, limit);
    if (pretty.size() <= limit ? out != pretty : out.has_value())
      fail("prettifying with indent " + std::to_string(indent) + " under a limit of " + std::to_string(limit) +
           " bytes " + (out ? "gives " + std::to_string(out->size()) + " bytes" : "gives nothing") +
           " for a layout of " + std::to_string(pretty.size()) + " bytes");
  }
}

void check_layout(const std::string &text, const std::string &minified_text, bool spaced, int indent,
                  unsigned char first) {
  const std::string where = " with indent " + std::to_string(indent);
  const std::optional<std::string> pretty = quillet::prettify(text, indent, no_limit);
  if (!pretty) fail("prettifying without a limit gives nothing" + where);
  if (*pretty != quillet_tools::reference_prettify(text, indent)) fail("prettifying lays out wrongly" + where);
  if (!quillet::is_valid_text(*pretty)) fail("prettified text is invalid" + where);
  bool valid = false;
  if (minified(*pretty, valid) != minified_text || !valid)
    fail("prettified text does not minify to the minified text" + where);
  if (quillet::prettify(*pretty, indent, no_limit) != pretty) fail("prettifying twice changes the text" + where);
  if (!spaced && quillet::prettify(minified_text, indent, no_limit) != pretty)
    fail("prettifying the minified text gives another layout" + where);
  check_limits(text, indent, *pretty, first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const unsigned char first = size ? data[0] : 0;
  const int indents[] = {0, 2, 3 + first % 62};

  bool valid = false;
  const std::string minified_text = minified(text, valid);
  if (valid != quillet::is_valid_text(text)) fail("minifying and validation disagree");
  if (!valid) {
    const std::size_t small_limit = first % 8 * text.size() / 4;
    for (const int indent : indents)
      for (const std::size_t limit : {no_limit, small_limit}) {
        const std::optional<std::string> out = quillet::prettify(text, indent, limit);
        if (out && out->size() > limit) fail("prettifying invalid text overruns its limit");
      }
    return 0;
  }

  if (minified_text != quillet_tools::reference_minify(text)) fail("minifying drops the wrong bytes");
  if (!quillet::is_valid_text(minified_text)) fail("minified text is invalid");
  bool again_valid = false;
  if (minified(minified_text, again_valid) != minified_text || !again_valid)
    fail("minifying the minified text changes it");

  const bool spaced = quillet_tools::has_spaced_empty_container(text);
  for (const int indent : indents) check_layout(text, minified_text, spaced, indent, first);
  return 0;
}

#ifdef QUILLET_FUZZ_REPLAY
#include "replay.h"

int main(int argc, char **argv) { return replay_main(argc, argv, "fuzz_relayout", current_input); }
#endif
