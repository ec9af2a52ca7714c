// How many threads the session lets a read use.
#pragma once

namespace quillet {

// The option quillet.threads: a whole number from 1 (the reading thread
// alone); unset, the processors the machine has, up to 4 (2 when R CMD
// check limits the cores). Beyond 4 parser threads a record file reads
// little faster, as R's own work on the records then dominates. Throws
// when the option is set to anything else.
unsigned reading_threads();

}  // namespace quillet
