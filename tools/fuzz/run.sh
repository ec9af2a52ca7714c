#!/usr/bin/env bash
# Fuzzes the JSON parser and its file window (fuzz_parse), and the record
# reader: line window, gzip input and record parse (fuzz_records), for a
# while each (default 60 s, the two side by side, one process each), after
# replaying the conformance files and the regression inputs through g++
# builds with the same sanitizers. Exits non-zero on any crash, sanitizer
# report or broken invariant.
#   bash tools/fuzz/run.sh [seconds]
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/../shared/data"
build="$root/tools/build/fuzz"
mkdir -p "$build/corpus" "$build/artifacts"
common=("$root/src/read/parse.cpp" "$root/src/read/keys.cpp" "$root/src/read/document.cpp"
  "$root/src/read/value_stack.cpp" "$root/src/read/string_text.cpp")
sources_parse=("$root/tools/fuzz/fuzz_parse.cpp" "$root/src/read/window.cpp" "${common[@]}")
sources_records=("$root/tools/fuzz/fuzz_records.cpp" "$root/src/read/line_window.cpp"
  "$root/src/read/gzip_input.cpp" "$root/src/read/read_ahead.cpp" "$root/src/read/record_parse.cpp" "${common[@]}")
targets=(parse records)
sanitize=(-std=c++17 -O1 -g -pthread -fno-sanitize-recover=all -I "$root/src")

if ! command -v clang++ >/dev/null; then
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    clang libclang-rt-14-dev >/dev/null
fi

for target in "${targets[@]}"; do
  declare -n sources="sources_$target"
  clang++ "${sanitize[@]}" -fsanitize=fuzzer,address,undefined "${sources[@]}" -lz -o "$build/fuzz_$target"
  g++ "${sanitize[@]}" -fsanitize=address,undefined -DQUILLET_FUZZ_REPLAY "${sources[@]}" -lz \
    -o "$build/replay_$target"
done

inputs=("$root/tools/fuzz/regressions")
for dir in "$data/jsontestsuite/test_parsing" "$data/bench"; do
  if [ -d "$dir" ]; then
    inputs+=("$dir")
    for file in "$dir"/*; do
      [ -e "$build/corpus/${file##*/}" ] || cp "$file" "$build/corpus/"
    done
  fi
done
for target in "${targets[@]}"; do "$build/replay_$target" "${inputs[@]}"; done

# Each target grows a corpus of its own from the shared seeds.
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus_$target"
  "$build/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -dict="$root/tools/fuzz/json.dict" -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus_$target" "$build/corpus" "$root/tools/fuzz/regressions" >"$build/fuzz_$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/fuzz_$target.log"
  if ! wait "${pids[$i]}"; then
    tail -n 60 "$log"
    echo "fuzz: fuzz_$target failed; the input is in $build/artifacts/" >&2
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: fuzz_$target, ${runs:-?} inputs in ${seconds} s, no failure"
done
exit "$status"
