#!/usr/bin/env bash
# Compiles every source file of the package with g++ and with clang++ under
# -Wall -Wextra -pedantic -Werror, as the package's own C++17 build would
# (R's headers on the include path), once as is and once with the portable
# 128-bit arithmetic that compilers without a 128-bit integer type get. Any
# warning fails the check; the compilers' output is printed. Runs on 4 cores.
#   bash tools/portability/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/tools/build/portability"
mkdir -p "$build"

if ! command -v clang++ >/dev/null; then
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    clang libclang-rt-14-dev >/dev/null
fi

# R's headers: the flags R CMD config gives, else the include dir under R_HOME.
r_include=$(R CMD config --cppflags 2>/dev/null || true)
if [ -z "$r_include" ]; then r_include="-I$(R RHOME)/include"; fi
read -r -a r_include <<<"$r_include"
flags=(-std=c++17 -O2 -pthread -Wall -Wextra -pedantic -Werror -I "$root/src" "${r_include[@]}")

mapfile -t sources < <(cd "$root/src" && find . -name '*.cpp' | sed 's|^\./||' | sort)
jobs=()
for compiler in g++ clang++; do
  for variant in native fallback; do
    for source in "${sources[@]}"; do jobs+=("$compiler $variant $source"); done
  done
done

# One compilation: its output goes to a log named after it, kept only on failure.
compile_one() {
  local compiler=$1 variant=$2 source=$3
  local log="$build/${compiler}_${variant}_${source//\//_}.log"
  local extra=()
  if [ "$variant" = fallback ]; then extra=(-DQUILLET_NO_INT128); fi
  if "$compiler" "${flags[@]}" "${extra[@]}" -c "$root/src/$source" -o /dev/null >"$log" 2>&1 && [ ! -s "$log" ]; then
    rm -f "$log"
  else
    echo "portability: $compiler ($variant) warns on src/$source" >&2
    return 1
  fi
}
export -f compile_one
export root build
export flags_serialized="${flags[*]}"

rm -f "$build"/*.log
status=0
printf '%s\n' "${jobs[@]}" | xargs -P 4 -L 1 bash -c 'flags=($flags_serialized); compile_one "$@"' _ || status=1
if [ "$status" != 0 ]; then
  cat "$build"/*.log | head -n 80
  exit 1
fi
echo "portability: ${#sources[@]} files, g++ and clang++, with and without a 128-bit integer, no warning"
