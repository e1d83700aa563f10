#!/usr/bin/env bash
# Builds and runs every test suite: native debug (with the stress test and a valgrind run),
# AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer, the Windows build under Wine,
# the release packages for Linux and Windows, each fuzzer for a minute, and the benchmarks' smoke
# pass. Installs missing Debian packages first. A failed stage does not stop the later ones; the
# run ends with a line per stage and fails when any stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

summary=()
failures=0

# Runs one stage, announcing it, and files its outcome and duration for the summary.
stage() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS outcome=passed
  if ! "$@"; then
    outcome=FAILED
    failures=$((failures + 1))
  fi
  local line
  line=$(printf '%-28s %-7s %5d s' "$name" "$outcome" $((SECONDS - start)))
  echo "=== $line"
  summary+=("$line")
}

# A release build, packaged and checked as an integrator receives it.
package() {
  cmake --workflow --preset "$1" && cmake -DBUILD_DIR="build/$1" -P cmake/CheckPackage.cmake
}

for preset in debug asan tsan windows; do
  stage "$preset" cmake --workflow --preset "$preset"
done
for preset in release windows-release; do
  stage "$preset package" package "$preset"
done

# Each fuzzer for about a minute on its corpus; scripts/fuzz.sh -t N runs them for longer.
for fuzzer in fuzz_platform_messages fuzz_commands fuzz_sequence fuzz_ini; do
  stage "$fuzzer" ./scripts/fuzz.sh -t "${ORVANE_FUZZ_SECONDS:-60}" "$fuzzer"
done

# The benchmarks, with tiny counts: they work; their figures mean nothing here.
stage "benchmarks (smoke)" ./scripts/bench.sh --smoke

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
if [ "$failures" -ne 0 ]; then
  echo "$failures stage(s) failed"
  exit 1
fi
echo "all stages passed"
