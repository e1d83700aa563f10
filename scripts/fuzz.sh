#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each for a while on its own copy of the
# committed seed corpus, then prints each one's executions per second and total executions.
# A crash, a failed check or a hang leaves its input in <build>/fuzz-artifacts/ and makes the
# script fail. The copies grow from run to run; remove <build>/fuzz-corpus to start afresh.
#
#   scripts/fuzz.sh [-t seconds per fuzzer, default 60] [-b build folder] [fuzzer ...]
#   replay one input: <build>/bin/<fuzzer> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
build=build/fuzz
while getopts "t:b:h" option; do
  case $option in
    t) seconds=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
fuzzers=("$@")
if [ ${#fuzzers[@]} -eq 0 ]; then
  fuzzers=(fuzz_platform_messages fuzz_commands fuzz_sequence fuzz_ini)
fi

# Messages and commands must reach the buffer's full 10240 bytes; the rest need far less.
max_len() {
  case $1 in
    fuzz_platform_messages) echo 10300 ;;
    fuzz_commands) echo 10240 ;;
    *) echo 4096 ;;
  esac
}

# Inputs of the sequence fuzzer that wait out the module's 10 ms back-off after a failed wait
# are picked less often, so the others get the time.
extra_options() {
  case $1 in
    fuzz_sequence) echo -entropic_scale_per_exec_time=1 ;;
  esac
}

# The message fuzzer starts and stops the worker thread whenever consecutive inputs want the
# bridge in different states, and its threads never need to run at once: on one CPU a start or
# stop costs context switches instead of waking idle CPUs, which halves its executions when it
# may run anywhere. The sequence fuzzer's races need their threads to run at once, and the rest
# gain nothing.
one_cpu() {
  [ "$1" = fuzz_platform_messages ]
}

# The least busy CPU that this script may run on, from two looks at /proc/stat.
idlest_cpu() {
  local allowed
  allowed=$(taskset -pc $$ | sed 's/.*: //')
  { cat /proc/stat; sleep 0.25; cat /proc/stat; } | awk -v allowed="$allowed" '
    BEGIN {
      n = split(allowed, ranges, ",")
      for (i = 1; i <= n; i++) {
        if (split(ranges[i], r, "-") == 1) r[2] = r[1]
        for (c = r[1]; c <= r[2]; c++) ok[c] = 1
      }
    }
    /^cpu[0-9]/ {
      c = substr($1, 4)
      if (c in before) idle[c] = $5 + $6 - before[c]; else before[c] = $5 + $6
    }
    END {
      best = -1
      for (c in idle) if ((c in ok) && idle[c] > best) { best = idle[c]; cpu = c }
      print cpu
    }'
}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset fuzz -B "$build"
fi
cmake --build "$build" --target "${fuzzers[@]}"

corpora=$build/fuzz-corpus
artifacts=$build/fuzz-artifacts
mkdir -p "$corpora" "$artifacts"
failed=()
report=()
for name in "${fuzzers[@]}"; do
  corpus=$corpora/$name
  log=$corpora/$name.log
  mkdir -p "$corpus"
  cp fuzz/corpus/"$name"/* "$corpus"/
  options=(-max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=30
           -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
  if [ -f fuzz/"$name".dict ]; then
    options+=(-dict=fuzz/"$name".dict)
  fi
  read -r -a extra <<<"$(extra_options "$name")"
  runner=()
  where=
  if one_cpu "$name"; then
    cpu=$(idlest_cpu)
    runner=(taskset -c "$cpu")
    where=", on CPU $cpu"
  fi
  echo "=== $name, $seconds s$where"
  status=0
  "${runner[@]}" "$build/bin/$name" "${options[@]}" "${extra[@]}" "$corpus" >"$log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  outcome=ok
  if [ "$status" -ne 0 ]; then
    outcome=FAILED
    failed+=("$name")
    grep -E "ERROR:|check failed|^SUMMARY|Test unit written|ALARM" "$log" | head -n 8 || true
    echo "    full log: $log"
  fi
  report+=("$(printf '%-24s %10s %14s  %s' "$name" "${rate:--}" "${runs:--}" "$outcome")")
done

echo
printf '%-24s %10s %14s\n' fuzzer "execs/s" "executions"
printf '%s\n' "${report[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
