#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test three times: a normal
# build, a build under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# normal build once more under the Italian locale.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
export CTEST_OUTPUT_ON_FAILURE=1

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVEL_SANITIZE=ON -DVEL_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"

# The fuzz targets, with clang and libFuzzer, only the libraries they try.
fuzz_targets="adif settings signature"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_FUZZ=ON \
  -DVEL_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target $(printf 'fuzz_%s ' $fuzz_targets)

# Services the tests talk to (a private print server, a virtual display).
# One that does not start fails the run, unless VEL_SKIP_SERVICES=1 lets its
# tests skip.
# shellcheck source=scripts/test-services.sh
source scripts/test-services.sh
trap stop_test_services EXIT
if ! start_test_services; then
  echo "test.sh: the test services did not start" >&2
  exit 1
fi

echo "== tests"
(cd build && ctest -j"$jobs")
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Every end of the program checks for leaks, also where a test reads what
# the program writes on standard error: the sanitizer keeps its list of the
# suppressions it used to itself.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions="$root/scripts/lsan-suppressions.txt":print_suppressions=0 UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$jobs")
echo "== tests under LC_ALL=it_IT.UTF-8"
(cd build && LC_ALL=it_IT.UTF-8 ctest -j"$jobs")
echo "== fuzz targets over their seed corpora, once, under the sanitizers"
fuzz_failed=""
for t in $fuzz_targets; do
  # Each file of the corpus is run once; no fuzzing.
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "build-fuzz/fuzz_$t" -rss_limit_mb=2048 -timeout=30 fuzz/corpus/"$t"/* \
      >"build-fuzz/replay-$t.log" 2>&1; then
    grep -E "ERROR|SUMMARY|runtime error|Running:" "build-fuzz/replay-$t.log" | tail -n 6 >&2
    fuzz_failed="$fuzz_failed $t"
  else
    echo "fuzz_$t: $(ls fuzz/corpus/"$t" | wc -l) inputs, no report"
  fi
done
if [ -n "$fuzz_failed" ]; then
  echo "fuzz replay failed for:$fuzz_failed (logs in build-fuzz/replay-*.log)" >&2
  exit 1
fi
