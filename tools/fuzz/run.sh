#!/usr/bin/env bash
# Fuzzes, for a while each (default 60 s, all side by side, one process
# each), after replaying their regression inputs through g++ builds with the
# same sanitizers:
#   fuzz_parse          the JSON parser and its file window;
#   fuzz_records        the record reader: line chunks, gzip input and
#                       record parse on parser threads;
#   fuzz_relayout       minifying and prettifying text;
#   fuzz_number_format  the writer's number text;
#   fuzz_convert        the conversion of texts and records to R values, in
#                       an embedded R, with every source of the package.
# The targets that take JSON text share the regression inputs in
# regressions/ and the conformance and benchmark files of ../shared/data
# when present; a target may have inputs of its own in regressions_<name>/.
# Exits non-zero on any crash, sanitizer report or broken invariant.
#   bash tools/fuzz/run.sh [seconds]
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
fuzz="$root/tools/fuzz"
build="$root/tools/build/fuzz"
mkdir -p "$build/artifacts"

text_inputs=("$fuzz/regressions")
for dir in "$root/../shared/data/jsontestsuite/test_parsing" "$root/../shared/data/bench"; do
  if [ -d "$dir" ]; then text_inputs+=("$dir"); fi
done
text_flags=(-dict="$fuzz/json.dict")

# Per target: its sources, the inputs it replays and starts from, its extra
# fuzzer flags and its extra compiler and linker flags.
common=("$root/src/read/parse/parse.cpp" "$root/src/read/parse/keys.cpp" "$root/src/read/parse/document.cpp"
  "$root/src/read/parse/value_stack.cpp" "$root/src/read/parse/string_text.cpp" "$root/src/read/parse/block_validate.cpp"
  "$root/src/read/parse/diagnose.cpp")
sources_parse=("$fuzz/fuzz_parse.cpp" "$root/src/read/input/window.cpp" "$root/src/read/input/window_query.cpp"
  "$root/src/read/parse/json_pointer.cpp" "${common[@]}")
inputs_parse=("${text_inputs[@]}")
flags_parse=("${text_flags[@]}")
build_parse=()
sources_records=("$fuzz/fuzz_records.cpp" "$root/src/read/records/line_chunks.cpp" "$root/src/read/records/parallel_records.cpp"
  "$root/src/read/input/gzip_input.cpp" "$root/src/read/input/read_ahead.cpp" "$root/src/read/records/record_parse.cpp" "${common[@]}")
inputs_records=("${text_inputs[@]}")
flags_records=("${text_flags[@]}")
build_records=()
sources_relayout=("$fuzz/fuzz_relayout.cpp" "$root/src/read/text/relayout.cpp" "${common[@]}")
inputs_relayout=("${text_inputs[@]}" "$fuzz/regressions_relayout")
flags_relayout=("${text_flags[@]}")
build_relayout=()
sources_number_format=("$fuzz/fuzz_number_format.cpp" "$root/src/common/number_format.cpp")
inputs_number_format=("$fuzz/regressions_number_format")
flags_number_format=()
build_number_format=()
mapfile -t package_sources < <(find "$root/src" -name '*.cpp' | sort)
sources_convert=("$fuzz/fuzz_convert.cpp" "${package_sources[@]}")
inputs_convert=("${text_inputs[@]}" "$fuzz/regressions_convert")
# R keeps its memory reachable until it exits, which buries the findings
# of the leak detector (off in the target itself too).
flags_convert=("${text_flags[@]}" -detect_leaks=0)
# libR is linked with OpenMP for R's own use and already needs its runtime;
# clang's -fopenmp would ask for another (libomp), which the package, using
# no OpenMP, does not need.
r_ldflags=$(R CMD config --ldflags)
read -r -a build_convert <<<"$(R CMD config --cppflags) ${r_ldflags//-fopenmp/}"
build_convert+=(-DQUILLET_R_HOME="\"$(R RHOME)\"")
targets=(parse records relayout number_format convert)
sanitize=(-std=c++17 -O1 -g -pthread -fno-sanitize-recover=all -I "$root/src")

if ! command -v clang++ >/dev/null; then
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    clang libclang-rt-14-dev >/dev/null
fi

for target in "${targets[@]}"; do
  declare -n sources="sources_$target" inputs="inputs_$target" extra="build_$target"
  clang++ "${sanitize[@]}" -fsanitize=fuzzer,address,undefined "${sources[@]}" "${extra[@]}" -lz \
    -o "$build/fuzz_$target"
  g++ "${sanitize[@]}" -fsanitize=address,undefined -DQUILLET_FUZZ_REPLAY "${sources[@]}" "${extra[@]}" -lz \
    -o "$build/replay_$target"
  "$build/replay_$target" "${inputs[@]}"
done

# Each target grows a corpus of its own from its inputs.
pids=()
for target in "${targets[@]}"; do
  declare -n inputs="inputs_$target" flags="flags_$target"
  mkdir -p "$build/corpus_$target"
  "$build/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    "${flags[@]}" -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus_$target" "${inputs[@]}" >"$build/fuzz_$target.log" 2>&1 &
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
