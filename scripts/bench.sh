#!/usr/bin/env bash
# Builds the release preset and runs every benchmark of the bridge: prints one Markdown table
# (module, baseline from the same run, ratio) and writes the same rows as JSON beside the build,
# the command round trip's samples as CSV (raw, module, module through orvane_rpc) and their
# distribution as an SVG drawn by gnuplot (installed when missing and run as root).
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
# Quiet unless something fails.
if ! log=$(cmake --preset release -B "$build_dir" 2>&1 && cmake --build "$build_dir" 2>&1); then
  echo "$log" >&2
  exit 1
fi
bin="$build_dir/bin"

# callgrind counts instructions (hardware counters are not available on this kind of machine).
# Collection is on only inside the function named by the pattern; the counts are divided by the
# calls made. The frames above it carry about the same count and are left out, all but the
# anchor's.
# A rep stosb (memset of more than a few KB) counts one instruction per byte: read its figure
# against the measured time, not as time.
profile() {
  local title=$1 pattern=$2 anchor=$3 calls=$4 out=$5
  shift 5
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$pattern" "$@" \
    >/dev/null 2>"$out.stderr"
  echo
  echo "## $title: instructions per call (inclusive), $calls calls"
  callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null |
    awk -v calls="$calls" -v anchor="$anchor" '
      /^ *[0-9,]+ \(/ && !/PROGRAM TOTALS/ {
        ir = $1; gsub(",", "", ir)
        name = $0; sub(/^ *[0-9,]+ \([^)]*\) +/, "", name); sub(/^[^:]*:/, "", name)
        sub(/ \[[^]]*\]$/, "", name)
        n++; irs[n] = ir; names[n] = name
        if (top == "" && index(name, anchor) > 0) top = ir
      }
      END {
        for (i = 1; i <= n && shown < 20; i++) {
          if ((irs[i] - top) ^ 2 <= (0.001 * top) ^ 2 && index(names[i], anchor) == 0) continue
          if (irs[i] + 0 < calls + 0) break
          printf "%10.0f  %s\n", irs[i] / calls, names[i]; shown++
        }
      }'
}

if [ "$mode" = profile ]; then
  out="$build_dir/callgrind"
  mkdir -p "$out"
  commands=2000
  roundtrip=("$bin/orvane-bench" roundtrip --rounds=1 --per-round="$commands" --warmup=0)
  profile "worker path: Wait, HandleCmd, VWriteMsg, Release and the log line, to a file" \
    'KvtApiServer::EchoLoop()' 'EchoLoop' "$commands" "$out/worker.out" "${roundtrip[@]}" --log=file
  profile "worker path, level 3 dropped (VLOG_LEVEL=1)" \
    'KvtApiServer::EchoLoop()' 'EchoLoop' "$commands" "$out/worker-drop.out" \
    "${roundtrip[@]}" --log=drop
  profile "worker path's baseline: raw sem_wait, stamp, sem_post" \
    '*RawWorker*_M_run()' 'RawWorker' "$commands" "$out/worker-baseline.out" "${roundtrip[@]}"
  # 20 repetitions of 1000 calls.
  copy=("$bin/orvane-bench-copy" --repetitions=20)
  profile "copy path: the module's callback for 0x308C, 4140 B" \
    '*::MessageArrival(ModuleContext*, MsgHeader*)' 'MessageArrival' 20000 "$out/copy.out" \
    "${copy[@]}" '--benchmark_filter=^module: 0x308C, 4140 B'
  profile "copy path's baseline: memset(10240), memcpy(4140), sem_post under a mutex" \
    '*CopyCase*lambda(benchmark::State&)#2*' 'CopyCase' 20000 "$out/copy-baseline.out" \
    "${copy[@]}" '--benchmark_filter=^baseline: 0x308C, 4140 B'
  profile "copy path: the module's callback for the configuration message 0x308B, 4140 B" \
    '*::MessageArrival(ModuleContext*, MsgHeader*)' 'MessageArrival' 20000 "$out/config.out" \
    "${copy[@]}" '--benchmark_filter=^module: 0x308B'
  exit 0
fi

smoke=()
[ "$mode" = smoke ] && smoke=(--smoke)
placements=(--pin --unpinned)
[ "$(nproc)" -lt 2 ] && placements=(--unpinned)  # pinning needs two CPUs

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
export ORVANE_BENCH_JSON="$rows"
samples="$build_dir/bench-samples"
rm -rf "$samples"
mkdir -p "$samples"
export ORVANE_BENCH_SAMPLES="$samples"

echo "$(nproc) CPUs online, $(uname -srm), $(date -u '+%Y-%m-%d %H:%M UTC')${smoke:+, smoke run}"
echo
"$bin/orvane-bench" header
for placement in "${placements[@]}"; do
  for log in file drop; do
    "$bin/orvane-bench" roundtrip --log="$log" "$placement" "${smoke[@]}"
  done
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

# The distribution of the pinned command round trip, progress records dropped: one cumulative
# curve per series, on a log axis (the tail spans two decades), each drawn through 500 of its
# sorted samples from the 0.5th to the 99.5th percentile (the extremes are the hypervisor's).
plot() {
  local out=$1 name=$samples/roundtrip-pinned-drop series
  [ -f "$name-raw.csv" ] || { echo "no pinned round trip samples: no plot"; return 0; }
  if ! command -v gnuplot >/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "no plot: gnuplot is missing (install it as root: apt-get install gnuplot-nox)"
      return 0
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q gnuplot-nox >/dev/null ||
      { echo "no plot: gnuplot could not be installed"; return 0; }
  fi
  for series in raw module orvane_rpc; do
    sort -g "$name-$series.csv" |
      awk -v n="$(wc -l <"$name-$series.csv")" \
        'BEGIN { step = n > 500 ? n / 500 : 1; first = int(n * 0.005) + 1; last = n - int(n * 0.005) }
         NR >= first && NR <= last && (NR >= next_row || NR == last) {
           print $1, NR / n; next_row = NR + step }' >"$name-$series.cdf"
  done
  # Labels at 1, 2, 5 of each decade; at 1 to 9 where the curves span less than one.
  local steps="1 2 5" xtics="" decade step
  if awk '{ min = NR == 1 || $1 < min ? $1 : min; max = $1 > max ? $1 : max }
          END { exit !(max < 10 * min) }' "$name"-*.cdf; then
    steps="1 1.5 2 2.5 3 4 5 6 7 8 9"
  fi
  for decade in 0.1 1 10 100 1000; do
    for step in $steps; do
      xtics+="${xtics:+, }$(awk -v d="$decade" -v s="$step" 'BEGIN { printf "%g", d * s }')"
    done
  done
  gnuplot <<EOF
set terminal svg size 900,540 dynamic noenhanced font "sans,13" background "white"
set output "$out"
set title "Command round trip, two processes pinned to two CPUs, progress records dropped\\n($(wc -l <"$name-raw.csv") samples a series, rounds of the three alternating)"
set xlabel "round trip (µs, log scale)"
set ylabel "share of round trips at most this long"
set logscale x
set autoscale xfix
set xtics ($xtics)
set grid xtics mxtics ytics
set key left top
set ytics 0.1
set yrange [0:1]
plot "$name-raw.cdf" with lines lw 2 title "raw baseline", \\
     "$name-module.cdf" with lines lw 2 title "module, raw RPC side", \\
     "$name-orvane_rpc.cdf" with lines lw 2 title "module through orvane_rpc"
EOF
  echo "SVG: $out (samples in $samples)"
}
plot "$build_dir/bench-roundtrip.svg"
