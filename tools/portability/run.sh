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
r_cppflags=$(R CMD config --cppflags 2>/dev/null || true)
if [ -z "$r_cppflags" ]; then r_cppflags="-I$(R RHOME)/include"; fi

# One compilation, given as "compiler variant source": its output goes to a
# log named after it, kept only when there is any.
compile_one() {
  local compiler=$1 variant=$2 source=$3 r_flags
  local log="$build/${compiler}_${variant}_${source//\//_}.log"
  read -r -a r_flags <<<"$r_cppflags"
  local flags=(-std=c++17 -O2 -pthread -Wall -Wextra -pedantic -Werror -I "$root/src" "${r_flags[@]}")
  if [ "$variant" = fallback ]; then flags+=(-DQUILLET_NO_INT128); fi
  if "$compiler" "${flags[@]}" -c "$root/src/$source" -o /dev/null >"$log" 2>&1 && [ ! -s "$log" ]; then
    rm -f "$log"
  else
    echo "portability: $compiler ($variant) warns on src/$source" >&2
    return 1
  fi
}
export -f compile_one
export root build r_cppflags

mapfile -t sources < <(cd "$root/src" && find . -name '*.cpp' | sed 's|^\./||' | sort)
rm -f "$build"/*.log
for compiler in g++ clang++; do
  for variant in native fallback; do
    for source in "${sources[@]}"; do echo "$compiler $variant $source"; done
  done
done | xargs -P 4 -L 1 bash -c 'compile_one "$@"' _ || {
  cat "$build"/*.log | head -n 80
  exit 1
}
echo "portability: ${#sources[@]} files, g++ and clang++, with and without a 128-bit integer, no warning"
