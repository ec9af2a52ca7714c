#include "read/record_file.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/interrupt.h"
#include "read/file_input.h"
#include "read/line_window.h"
#include "read/record_parse.h"

namespace quillet {

void read_record_file(const char *path, Arena &arena, std::vector<JsonValue> &records) {
  // The lines are parsed where they lie in the window; only the parsed
  // values outlive it.
  const std::unique_ptr<ByteInput> input = open_record_input(path);
  LineWindow window(*input);
  RecordParser parser(arena);
  std::uint64_t steps = 0;
  std::string_view line;
  for (;;) {
    const LineWindow::Step step = window.next(line);
    if (step == LineWindow::Step::end) return;
    if (step == LineWindow::Step::pending) {
      // A read of up to a window's worth of bytes: worth a poll each.
      raise_if_interrupted();
      continue;
    }
    poll_interrupt(steps);
    if (is_blank(line)) continue;
    JsonValue record;
    if (!parser.parse(line, record)) {
      // Damaged gzip data can inflate to invalid text before its checks
      // fail: the rest is read first, so that the damage is what the error
      // names.
      if (input->checked())
        while (window.discard()) raise_if_interrupted();
      throw invalid_record(records.size() + 1);
    }
    records.push_back(record);
  }
}

}  // namespace quillet
