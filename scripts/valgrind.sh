#!/usr/bin/env bash
# Runs test programs of a native build without sanitizers (the debug preset's) under valgrind
# memcheck, child processes traced too: a memory error or a definitely lost byte in any process
# fails the run. Usage: scripts/valgrind.sh [build-dir]   (default build/debug)
#
# The programs: the integration suite when it is built, else the unit tests, and the stress
# program at a small count. VALGRIND_PROGRAMS="name args;name args" (names in <build>/bin)
# replaces that list.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/debug}"
bin="$build/bin"
logs="$build/valgrind"

if [ -n "${VALGRIND_PROGRAMS:-}" ]; then
  IFS=';' read -r -a programs <<< "$VALGRIND_PROGRAMS"
else
  programs=()
  if [ -x "$bin/integration_tests" ]; then
    # Valgrind runs one thread at a time, so the races would only crawl: the sanitizers run them.
    programs+=("integration_tests --gtest_filter=-RaceTest.*")
  else
    programs+=("unit_tests")
  fi
  # Valgrind runs one thread at a time: paused host threads leave the worker its turn.
  programs+=("orvane-stress --commands 2000 --cycles 50 --probe-every 10 --pause-us 100 --churn 0")
fi

rm -rf "$logs"
mkdir -p "$logs"
status=0
for entry in "${programs[@]}"; do
  read -r -a words <<< "$entry"
  name="${words[0]}"
  echo "=== valgrind: $entry"
  start=$SECONDS
  # One log per process (%p), so the summary below can speak for the children as well.
  if ! valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
      --trace-children=yes --log-file="$logs/$name.%p.log" \
      "$bin/$name" "${words[@]:1}" > "$logs/$name.out" 2>&1; then
    echo "$name failed under valgrind; the end of its output ($logs/$name.out):"
    tail -n 40 "$logs/$name.out"
    status=1
  fi
  echo "=== $name: $((SECONDS - start)) s"
done

# Valgrind's own verdict for every process. A process that a test kills on purpose ends
# without a summary; any error it met before that is still in its log.
error_headline='(Invalid (read|write|free)|Conditional jump|Use of uninitialised|Syscall param|Mismatched free|Source and destination overlap)'
processes=0
killed=0
total_errors=0
total_lost=0
for log in "$logs"/*.log; do
  processes=$((processes + 1))
  command=$(sed -n 's/^==[0-9]*== Command: //p' "$log" | head -n 1)
  errors=$(sed -n 's/^==[0-9]*== ERROR SUMMARY: \([0-9,]*\) errors.*/\1/p' "$log" | tail -n 1)
  lost=$(sed -n 's/^==[0-9]*==  *definitely lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tail -n 1)
  if [ -z "$errors" ]; then
    killed=$((killed + 1))
    if grep -Eq "$error_headline" "$log"; then
      echo "FAILED (errors before it was killed): $command ($log)"
      status=1
    fi
    continue
  fi
  errors="${errors//,/}"
  lost="${lost//,/}"
  total_errors=$((total_errors + errors))
  total_lost=$((total_lost + ${lost:-0}))
  if [ "$errors" != 0 ] || [ "${lost:-0}" != 0 ]; then
    echo "FAILED: $errors errors, ${lost:-0} bytes definitely lost: $command ($log)"
    status=1
  fi
done

echo "valgrind: $processes processes ($killed ended without a summary), $total_errors errors," \
  "$total_lost bytes definitely lost"
exit "$status"
