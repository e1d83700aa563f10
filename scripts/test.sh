#!/usr/bin/env bash
# Builds and runs every test suite: native debug, AddressSanitizer + UndefinedBehaviorSanitizer,
# ThreadSanitizer, and the Windows build under Wine. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

for preset in debug asan tsan windows; do
  echo "=== $preset"
  start=$SECONDS
  cmake --workflow --preset "$preset"
  echo "=== $preset passed in $((SECONDS - start)) s"
done

# The benchmarks, with tiny counts: they work; their figures mean nothing here.
echo "=== benchmarks (smoke)"
./scripts/bench.sh --smoke
