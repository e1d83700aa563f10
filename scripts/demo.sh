#!/usr/bin/env bash
# The bridge end to end: builds the module and the two tools, runs the host simulator
# (orvane-host) and the RPC-side peer (orvane-rpc) as two processes on a channel of their own,
# and walks through what the bridge does, printing a transcript. Exits 0 only when every step
# was seen; otherwise it names the step that failed and what it waited for.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/demo.sh [--build-dir DIR]

Builds the module, orvane-host and orvane-rpc (the debug preset, or in DIR), then runs the two
tools side by side and prints what crosses the bridge, step by step. Exit code 0 when every
step was seen, 1 when one failed (the transcript says which), 2 on a bad command line.
EOF
}

build_dir=""
while (($# > 0)); do
  case $1 in
    --build-dir) [[ $# -ge 2 ]] || { usage >&2; exit 2; }; build_dir=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

# ---- Build ---------------------------------------------------------------------------------

scripts/install-deps.sh --native
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")
targets=(orvane-host orvane-rpc VOrvaneServerPlugin)
echo "Building ${targets[*]} ..."
if ! {
  if [[ -z $build_dir ]]; then
    build_dir=build/debug
    cmake --preset debug && cmake --build --preset debug --target "${targets[@]}"
  else
    { [[ -f $build_dir/CMakeCache.txt ]] || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug; } &&
      cmake --build "$build_dir" --target "${targets[@]}"
  fi
} >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "FAILED: the build did not succeed"
  rm -rf "$work"
  exit 1
fi
bin=$build_dir/bin

# ---- The two processes and their channel -----------------------------------------------------

# A channel of our own: every named object of this run starts with this prefix.
export VIPC_PREFIX="orvane_demo_$$_"
# The server's ini file, "C:\Program Files\Velmor\KVTServer\kvtx.ini", under a private root.
export VPLATFORM_ROOT=$work/root
ini_file="$VPLATFORM_ROOT/drive_c/Program Files/Velmor/KVTServer/kvtx.ini"
mkdir -p "$(dirname "$ini_file")"
# Host, peer and the module's log lines all append to one file, so their lines keep the order
# in which they happened. The module logs to the host's standard error, which the logger writes
# at once (lines for VLOG_FILE it writes out later, in batches).
log=$work/transcript.log
unset VLOG_FILE
: >"$log"

host_pid=""
rpc_pid=""
host_in=""
rpc_in=""
cleanup() {
  [[ -z $host_in ]] || exec {host_in}>&-
  [[ -z $rpc_in ]] || exec {rpc_in}>&-
  for pid in $host_pid $rpc_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "/dev/shm/$VIPC_PREFIX"* "/dev/shm/sem.$VIPC_PREFIX"*
  rm -rf "$work"
}
trap cleanup EXIT

# Each tool reads its script line by line from a fifo, so the demo hands out one command at a
# time and sees its outcome before the next: the module's copy into the buffer overwrites
# whatever the buffer holds, so the peer must have read one message before the next is sent.
mkfifo "$work/host.fifo" "$work/rpc.fifo"
"$bin/orvane-rpc" --timeout-ms 5000 script <"$work/rpc.fifo" >>"$log" 2>&1 &
rpc_pid=$!
"$bin/orvane-host" <"$work/host.fifo" >>"$log" 2>&1 &
host_pid=$!
exec {host_in}>"$work/host.fifo" {rpc_in}>"$work/rpc.fifo"

# ---- The transcript --------------------------------------------------------------------------

shown=0      # lines of the log printed so far
step=0
step_name=""
step_start=0 # the log's line count when the step began: its checks look at later lines only

# Log lines of the module and the platform stand-ins, shortened to who speaks and what;
# failures marked. The tools' own lines already start with who speaks.
print_new_lines() {
  local total
  total=$(wc -l <"$log")
  ((total > shown)) || return 0
  sed -n "$((shown + 1)),${total}p" "$log" | sed -E \
    -e 's/^[0-9-]+ [0-9:.]+ 1 [0-9]+ [^ ]+ \[VOrvaneServer\] (.*) \([^()]*:[0-9]+\)$/module (failure): \1/' \
    -e 's/^[0-9-]+ [0-9:.]+ [0-9]+ [0-9]+ [^ ]+ \[VOrvaneServer\] (.*) \([^()]*:[0-9]+\)$/module: \1/' \
    -e 's/^[0-9-]+ [0-9:.]+ [0-9]+ [0-9]+ ([^ ]+) \[VPlatform\] (.*) \([^()]*:[0-9]+\)$/platform library: \1: \2/' \
    -e 's/^/    /'
  shown=$total
}

fail() {
  sleep 0.2  # lines already on their way
  print_new_lines
  echo
  echo "FAILED at step $step ($step_name): $*"
  exit 1
}

begin_step() {
  print_new_lines
  step=$((step + 1))
  step_name=$1
  shift
  echo
  echo "[$step] $step_name"
  local note
  for note in "$@"; do echo "    # $note"; done
  step_start=$(wc -l <"$log")
}

to_host() {
  local line
  for line in "$@"; do
    echo "to-host: $line" >>"$log"
    echo "$line" >&"$host_in"
  done
}

to_rpc() {
  local line
  for line in "$@"; do
    echo "to-rpc: $line" >>"$log"
    echo "$line" >&"$rpc_in"
  done
}

# True when one line of the current step contains every text given.
seen() {
  local IFS=$'\x1f'
  TEXTS="$*" awk -v from="$((step_start + 1))" '
    BEGIN { count = split(ENVIRON["TEXTS"], texts, "\x1f") }
    NR >= from {
      hit = 1
      for (i = 1; i <= count; i++) if (!index($0, texts[i])) { hit = 0; break }
      if (hit) { found = 1; exit }
    }
    END { exit !found }' "$log"
}

# Waits up to 10 s for one line of the current step that contains every text given.
expect() {
  local deadline=$((SECONDS + 10))
  until seen "$@"; do
    kill -0 "$host_pid" 2>/dev/null || fail "orvane-host ended early; waited for a line with: $*"
    kill -0 "$rpc_pid" 2>/dev/null || fail "orvane-rpc ended early; waited for a line with: $*"
    ((SECONDS < deadline)) || fail "no line within 10 s with: $*"
    sleep 0.05
  done
}

# No line of the current step may contain every text given.
refute() {
  ! seen "$@" || fail "unexpected line with: $*"
}

# ---- The steps -------------------------------------------------------------------------------

echo "Channel: VIPC_PREFIX=$VIPC_PREFIX; ini file: $ini_file"
echo "Lines: 'to-host:' / 'to-rpc:' are the demo's commands to each tool; host, ui, client-module,"
echo "ds-module and platform speak for orvane-host; rpc for orvane-rpc; module for the module's log."

printf '[KVTX]\nKVTX_YUV444_FLAG=1\n' >"$ini_file"
begin_step "The bridge starts" \
  "The peer opened the buffer and both semaphores first; the host loads the module and" \
  "delivers VMSG_PLATFORM_CONNECT, which starts the bridge and its worker thread."
to_host load connect "expect-result 0"
expect "VOrvaneServer Module Load Success"
expect "VOrvaneServer Receive Message: VMSG_PLATFORM_CONNECT"
expect "host: expect-result 0: ok"

begin_step "A configuration message reaches the RPC side with enableYuv444 from the ini file" \
  "kvtx.ini says KVTX_YUV444_FLAG=1; the host sends the message with the byte at 0, and the" \
  "module sets it from the file before copying the 4140 bytes into the buffer."
to_rpc "listen --count 1"
to_host "config yuv=0"
expect "kvtConfig->enableYuv444 = 1"
expect "rpc: message from the module: VMSG_KVT_CONFIG (0x308b), msgLen 4140" "enableYuv444 1"

sed -i 's/^KVTX_YUV444_FLAG=.*/KVTX_YUV444_FLAG=0/' "$ini_file"
begin_step "After an edit of the ini file the next configuration message carries the new value" \
  "kvtx.ini now says KVTX_YUV444_FLAG=0; the module reads the file afresh for every message."
to_rpc "listen --count 1"
to_host "config yuv=1"
expect "kvtConfig->enableYuv444 = 0"
expect "rpc: message from the module: VMSG_KVT_CONFIG (0x308b), msgLen 4140" "enableYuv444 0"

begin_step "Commands 0x2D82 and 0x3084 are posted to the Orvane client and handed back" \
  "The peer writes a command at the start of the buffer and releases FROM_RPC_TO_PLUGIN; the" \
  "worker stamps it 0x300A -> 0x300B, posts it, and releases FROM_PLUGIN_TO_RPC: the hand-back."
for command in "0x2d82 --payload 0102030405060708" "0x3084"; do
  type=${command%% *}
  to_host "expect-post $type timeout=5000"
  to_rpc "send $command"
  expect "client-module: received $type from MODULE_ORVANE_SERVER to MODULE_ORVANE_CLIENT"
  expect "rpc: hand-back of $type"
  expect "host: expect-post: 1 x $type, ok"
done

begin_step "A display-service request is answered, the answer copied to the RPC side and passed on" \
  "DS_QUALITY_MODE_REQUEST goes to the display-service module and gets no hand-back; its" \
  "answer DS_QUALITY_MODE_RESPONSE (result 0) is copied into the buffer, then posted to the client."
to_host "ds-result 0"
expect "ds-module: will answer with result 0"
to_host "expect-post DS_QUALITY_MODE_REQUEST timeout=5000" \
  "expect-post DS_QUALITY_MODE_RESPONSE timeout=5000"
to_rpc "send DS_QUALITY_MODE_REQUEST --expect none --wait-ms 1000"
expect "ds-module: received DS_QUALITY_MODE_REQUEST (0x1205) from MODULE_ORVANE_SERVER to MODULE_DS"
expect "rpc: message from the module: DS_QUALITY_MODE_RESPONSE (0x1206), msgLen 28" "result 0"
expect "client-module: received DS_QUALITY_MODE_RESPONSE (0x1206) from MODULE_ORVANE_SERVER to MODULE_ORVANE_CLIENT"
expect "host: expect-post: 1 x DS_QUALITY_MODE_RESPONSE (0x1206), ok"
expect "rpc: no hand-back within 1000 ms" "as expected"

begin_step "A failed DS_QUALITY_MODE_RESPONSE (result 4) stops at the RPC side" \
  "The display service now answers with result 4: the module copies the answer to the RPC" \
  "side, logs the failure and posts nothing to the client."
to_host "ds-result 4"
expect "ds-module: will answer with result 4"
to_host "expect-post DS_QUALITY_MODE_REQUEST timeout=5000"
to_rpc "send DS_QUALITY_MODE_REQUEST --expect none --wait-ms 1000"
expect "rpc: message from the module: DS_QUALITY_MODE_RESPONSE (0x1206), msgLen 28" "result 4"
expect "1 " "[VOrvaneServer] Set display config failed! "
expect "ds-module: -> result -10000"
expect "rpc: no hand-back within 1000 ms" "as expected"
to_host "expect-post DS_QUALITY_MODE_RESPONSE 0 timeout=100"
expect "host: expect-post: no DS_QUALITY_MODE_RESPONSE (0x1206) within 100 ms, ok"

begin_step "An unknown command is refused: not posted, no hand-back" \
  "0x2D8B lies between the routed types 0x2D8A and 0x2D8F."
to_rpc "send 0x2d8b --expect none --wait-ms 500"
expect "Unknow message type: 11659"
expect "rpc: no hand-back within 500 ms, as expected"
to_host "expect-post 0x2d8b 0 timeout=100"
expect "host: expect-post: no 0x2d8b within 100 ms, ok"

begin_step "The stop message ends the bridge" \
  "The stop message 0x300B is copied to the RPC side, then the bridge stops: a command sent" \
  "afterwards is neither posted nor handed back."
to_rpc "listen --count 1"
to_host stop "expect-result 0"
expect "rpc: message from the module: VMSG_KVT_STOP (0x300b), msgLen 24"
expect "CloseShareMemory success!"
expect "host: expect-result 0: ok"
to_rpc "send 0x2d82 --expect none --wait-ms 500"
expect "rpc: no hand-back within 500 ms, as expected"
to_host "expect-post 0x2d82 0 timeout=100"
expect "host: expect-post: no 0x2d82 within 100 ms, ok"

begin_step "A new connect starts the bridge again, and commands work again" \
  "The restart clears the buffer and any release left from before, so the command sent while" \
  "the bridge was stopped is not posted late."
to_host connect "expect-result 0" "expect-post 0x3084 timeout=5000"
expect "host: expect-result 0: ok"
to_rpc "send 0x3084"
expect "rpc: hand-back of 0x3084"
expect "host: expect-post: 1 x 0x3084, ok"
refute "client-module: received 0x2d82"

begin_step "The host disconnects and unloads; both tools end cleanly" \
  "Closing their scripts ends both tools; the module's teardown runs when the host closes it."
to_host disconnect unload
exec {host_in}>&- {rpc_in}>&-
host_in=""
rpc_in=""
for tool in host rpc; do
  pid_var=${tool}_pid
  deadline=$((SECONDS + 10))
  while kill -0 "${!pid_var}" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "orvane-$tool did not end within 10 s"
    sleep 0.05
  done
  code=0
  wait "${!pid_var}" || code=$?
  printf -v "$pid_var" '%s' ""
  ((code == 0)) || fail "orvane-$tool ended with exit code $code"
done
for text in "VOrvaneServer Receive Message: VMSG_PLATFORM_DISCONNECT" "host: VOrvaneServerModuleUnload -> result 0" \
  "host: module library closed"; do
  seen "$text" || fail "no line with: $text"
done
print_new_lines

echo
echo "All $step steps seen: the bridge works end to end."
