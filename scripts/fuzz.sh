#!/usr/bin/env bash
# Fuzzes one target for real: scripts/fuzz.sh TARGET SECONDS
#   TARGET  adif, settings or signature (fuzz/<TARGET>_fuzz.cpp)
# Builds the fuzz targets with clang in build-fuzz, starts from the seeds in
# fuzz/corpus/TARGET and keeps what it finds in build-fuzz/corpus/TARGET;
# an input that crashes is written to build-fuzz/crash-TARGET-*. Add such an
# input to fuzz/corpus/TARGET once it is mended, so that every test run
# replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
  echo "usage: scripts/fuzz.sh adif|settings|signature SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
if [ ! -f "fuzz/${target}_fuzz.cpp" ]; then
  echo "no fuzz target '$target' (fuzz/${target}_fuzz.cpp)" >&2
  exit 2
fi

bash scripts/setup-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_FUZZ=ON \
  -DVEL_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc 2>/dev/null || echo 2)" --target "fuzz_${target}"

# libFuzzer grows its inputs up to the largest seed only, unless told, and
# by its default length control so slowly that after a quarter of an hour
# they are still under a kilobyte. The reader tries logs of up to 64 KiB, as
# real logs are, from the first minute on (the large seed of make_seeds.py
# gives it the shape of one).
length=()
case "$target" in
  adif) length=(-max_len=65536 -len_control=0) ;;
esac

mkdir -p "build-fuzz/corpus/${target}"
exec "build-fuzz/fuzz_${target}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  "${length[@]}" -artifact_prefix="build-fuzz/crash-${target}-" \
  "build-fuzz/corpus/${target}" "fuzz/corpus/${target}"
