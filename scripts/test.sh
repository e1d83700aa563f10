#!/usr/bin/env bash
# Builds and runs every test suite: native debug (with the stress test and a valgrind run),
# AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer, the Windows build under Wine,
# the release packages for Linux and Windows, each fuzzer for a minute, and the benchmarks' smoke
# pass. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

for preset in debug asan tsan windows; do
  echo "=== $preset"
  start=$SECONDS
  cmake --workflow --preset "$preset"
  echo "=== $preset passed in $((SECONDS - start)) s"
done

# The release builds, packaged and checked as an integrator receives them.
for preset in release windows-release; do
  echo "=== $preset package"
  cmake --workflow --preset "$preset"
  cmake -DBUILD_DIR="build/$preset" -P cmake/CheckPackage.cmake
done

# Each fuzzer for about a minute on its corpus; scripts/fuzz.sh -t N runs them for longer.
echo "=== fuzzers"
./scripts/fuzz.sh -t "${ORVANE_FUZZ_SECONDS:-60}"

# The benchmarks, with tiny counts: they work; their figures mean nothing here.
echo "=== benchmarks (smoke)"
./scripts/bench.sh --smoke
