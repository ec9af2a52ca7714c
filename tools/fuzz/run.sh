#!/usr/bin/env bash
# Fuzzes the JSON parser and its file window for a while (default 60 s, one
# process), after replaying the conformance files and the regression inputs
# through a g++ build with the same sanitizers. Exits non-zero on any crash,
# sanitizer report or broken invariant.
#   bash tools/fuzz/run.sh [seconds]
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/../shared/data"
build="$root/tools/build/fuzz"
mkdir -p "$build/corpus" "$build/artifacts"
sources=("$root/tools/fuzz/fuzz_parse.cpp" "$root/src/read/parse.cpp" "$root/src/read/window.cpp"
  "$root/src/read/keys.cpp" "$root/src/read/document.cpp" "$root/src/read/value_stack.cpp" "$root/src/read/string_text.cpp")
sanitize=(-std=c++17 -O1 -g -fno-sanitize-recover=all -I "$root/src")

if ! command -v clang++ >/dev/null; then
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    clang libclang-rt-14-dev >/dev/null
fi

clang++ "${sanitize[@]}" -fsanitize=fuzzer,address,undefined "${sources[@]}" -o "$build/fuzz_parse"
g++ "${sanitize[@]}" -fsanitize=address,undefined -DQUILLET_FUZZ_REPLAY "${sources[@]}" -o "$build/fuzz_replay"

inputs=("$root/tools/fuzz/regressions")
for dir in "$data/jsontestsuite/test_parsing" "$data/bench"; do
  if [ -d "$dir" ]; then
    inputs+=("$dir")
    for file in "$dir"/*; do
      [ -e "$build/corpus/${file##*/}" ] || cp "$file" "$build/corpus/"
    done
  fi
done
"$build/fuzz_replay" "${inputs[@]}"

log="$build/fuzz.log"
if ! "$build/fuzz_parse" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -dict="$root/tools/fuzz/json.dict" -artifact_prefix="$build/artifacts/" \
    "$build/corpus" "$root/tools/fuzz/regressions" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz: failed; the input is in $build/artifacts/" >&2
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzz: ${runs:-?} inputs in ${seconds} s, no failure"
