#!/usr/bin/env bash
# Builds the release preset and runs every benchmark of the bridge: prints one Markdown table
# (module, baseline from the same run, ratio) and writes the same rows as JSON beside the build.
#   scripts/bench.sh            the full run, a few minutes
#   scripts/bench.sh --smoke    every benchmark with tiny counts, only to check that they work (CI);
#                               its figures mean nothing
#   scripts/bench.sh --profile  callgrind instruction counts of the worker's path and the copy path
# BENCH_BUILD_DIR overrides the build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=full
case "${1:-}" in
  "") ;;
  --smoke) mode=smoke ;;
  --profile) mode=profile ;;
  *) echo "usage: $0 [--smoke | --profile]" >&2; exit 2 ;;
esac

build_dir="${BENCH_BUILD_DIR:-build/release}"
cmake --preset release -B "$build_dir" >/dev/null
cmake --build "$build_dir" >/dev/null
bin="$build_dir/bin"

# callgrind counts instructions (hardware counters are not available on this kind of machine).
# Collection is on only inside the named function; the counts are divided by the calls made.
profile() {
  local title=$1 function=$2 calls=$3 out=$4
  shift 4
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$function" "$@" \
    >/dev/null 2>"$out.stderr"
  echo
  echo "## $title: instructions per call (inclusive), $calls calls"
  callgrind_annotate --inclusive=yes "$out" 2>/dev/null |
    awk -v calls="$calls" '
      /^ *[0-9,]+ \(/ && !/PROGRAM TOTALS/ {
        ir = $1; gsub(",", "", ir)
        name = $0; sub(/^ *[0-9,]+ \([^)]*\) +/, "", name); sub(/^[^:]*:/, "", name)
        sub(/ \[.*\/([^\/]*)\]$/, "", name)
        if (++shown <= 25) printf "%10.0f  %s\n", ir / calls, name
      }'
}

if [ "$mode" = profile ]; then
  out="$build_dir/callgrind"
  mkdir -p "$out"
  commands=2000
  profile "worker path: Wait, HandleCmd, VWriteMsg, Release, the log line to a file" \
    'KvtApiServer::EchoLoop()' "$commands" "$out/worker.out" \
    "$bin/orvane-bench" roundtrip --rounds=1 --per-round="$commands" --warmup=0 --log=file
  profile "worker path, level 3 dropped (VLOG_LEVEL=1)" \
    'KvtApiServer::EchoLoop()' "$commands" "$out/worker-drop.out" \
    "$bin/orvane-bench" roundtrip --rounds=1 --per-round="$commands" --warmup=0 --log=drop
  # 400 repetitions of 1000 calls each, as the in-process benchmark makes them.
  for variant in "0x308C, 4140 B" "0x308B, 4140 B"; do
    profile "copy path: the module's callback for $variant" \
      '*::MessageArrival(ModuleContext*, MsgHeader*)' 400000 "$out/copy-${variant%%,*}.out" \
      "$bin/orvane-bench-copy" "--benchmark_filter=^module: $variant"
  done
  exit 0
fi

smoke=()
[ "$mode" = smoke ] && smoke=(--smoke)
placements=(--pin --unpinned)
[ "$(nproc)" -lt 2 ] && placements=(--unpinned)  # pinning needs two CPUs

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
export ORVANE_BENCH_JSON="$rows"

echo "$(nproc) CPUs online, $(uname -srm), $(date -u '+%Y-%m-%d %H:%M UTC')${smoke:+, smoke run}"
echo
"$bin/orvane-bench" header
for placement in "${placements[@]}"; do
  "$bin/orvane-bench" roundtrip --log=file "$placement" "${smoke[@]}"
  "$bin/orvane-bench" roundtrip --log=drop "$placement" "${smoke[@]}"
  "$bin/orvane-bench" to-rpc --message=config "$placement" "${smoke[@]}"
  "$bin/orvane-bench" to-rpc --message=notify "$placement" "${smoke[@]}"
done
"$bin/orvane-bench" idle "${smoke[@]}"
"$bin/orvane-bench-copy" "${smoke[@]}"
"$bin/orvane-bench-startstop" "${smoke[@]}"

results="$build_dir/bench-results.json"
{
  printf '{"nproc":%s,"system":"%s","date":"%s","smoke":%s,"rows":[\n' \
    "$(nproc)" "$(uname -srm)" "$(date -u '+%Y-%m-%dT%H:%M:%SZ')" \
    "$([ "$mode" = smoke ] && echo true || echo false)"
  paste -sd, "$rows"
  printf ']}\n'
} >"$results"
echo
echo "JSON: $results"
