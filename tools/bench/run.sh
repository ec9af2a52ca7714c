#!/usr/bin/env bash
# parse_document and validation throughput in MB/s, built at the optimisation
# level R uses.
#   bash tools/bench/run.sh [DIR | FILE...]
# Without arguments the standard files (twitter.json, citm_catalog.json,
# canada.json) are taken from ../shared/data/bench beside the repository root
# when it exists; a directory argument names another place holding them.
# Either way, generated texts follow; without any files, they are all it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$root/tools/build"
g++ -std=c++17 -O2 -I "$root/src" "$root/tools/bench/parse_bench.cpp" "$root/src/read/parse/parse.cpp" \
  "$root/src/read/parse/keys.cpp" "$root/src/read/parse/document.cpp" "$root/src/read/parse/value_stack.cpp" "$root/src/read/parse/string_text.cpp" "$root/src/read/parse/block_validate.cpp" \
  -o "$root/tools/build/parse_bench"
standard=(twitter.json citm_catalog.json canada.json)
if [ $# -eq 0 ] && [ -d "$root/../shared/data/bench" ]; then
  set -- "$(cd "$root/../shared/data/bench" && pwd)"
  echo "benchmark files: $1 (../shared/data/bench beside the repository)" >&2
elif [ $# -eq 0 ]; then
  echo "benchmark files: none at $root/../shared/data/bench and no argument;" \
    "generated texts only (pass a directory holding ${standard[*]})" >&2
elif [ $# -eq 1 ] && [ -d "$1" ]; then
  echo "benchmark files: $1 (the directory given as argument)" >&2
fi
if [ $# -eq 1 ] && [ -d "$1" ]; then
  dir=$1
  shift
  for f in "${standard[@]}"; do set -- "$@" "$dir/$f"; done
fi
"$root/tools/build/parse_bench" "$@"
