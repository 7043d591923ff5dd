# Shared by the end-to-end scripts of the Win32 window system (sourced, not run): starts the
# probe program (host/tests/windows/win32_probe.cpp) under Wine and reads what it prints, one
# line per event. Needs WINEPREFIX and DISPLAY with a window manager: tests/windows/run sets
# them up. The caller sets `probe` to the probe's executable first.

windows_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_run=("$windows_tests/wine")
scratch=$(mktemp -d /tmp/vantrel-probe.XXXXXX)
probe_pids=()

finish() {
  # Only the probes this script started, and only if a failure left them running.
  for pid in "${probe_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

fail() {
  echo "FAIL: $*" >&2
  for out in "$scratch"/*.out "$scratch"/*.err; do
    [ -s "$out" ] && { echo "--- $(basename "$out")"; cat "$out"; } >&2
  done
  exit 1
}

# How long a step may take before the script gives up: Wine's first start in a prefix is slow.
step_limit=${VANTREL_STEP_LIMIT:-30}

# start_probe NAME ARGS...: runs the probe in the background; its lines go to $scratch/NAME.out
# and its process id to the variable pid_NAME.
start_probe() {
  local name=$1
  shift
  "${wine_run[@]}" "$probe" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" &
  probe_pids+=($!)
  printf -v "pid_$name" '%s' "$!"
}

# wait_for NAME PATTERN: until the probe NAME has printed a line matching PATTERN (grep -E).
wait_for() {
  local name=$1 pattern=$2 tries=$((step_limit * 20))
  for ((i = 0; i < tries; i++)); do
    grep -qE "$pattern" "$scratch/$name.out" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the probe '$name' never printed a line like /$pattern/"
}

# count_lines NAME PATTERN: how many lines of the probe NAME match PATTERN.
count_lines() { grep -cE "$2" "$scratch/$1.out" || true; }

# wait_exit NAME: waits for the probe NAME to end and sets `status` to its exit status (not in
# a subshell: only this shell can wait for its children).
wait_exit() {
  local pid_var="pid_$1"
  status=0
  wait "${!pid_var}" || status=$?
}

# x_window NAME LABEL: the X window of the probe's window LABEL, as the probe printed it.
x_window() { sed -n "s/^shown $2 x11=\\(0x[0-9a-f]*\\).*/\\1/p" "$scratch/$1.out" | tail -1; }

# find_x_window XDOTOOL-SEARCH-ARGUMENTS...: the first X window that matches, once there is one.
find_x_window() {
  local tries=$((step_limit * 20)) found
  for ((i = 0; i < tries; i++)); do
    found=$(xdotool search "$@" 2>/dev/null | head -1 || true)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.05
  done
  fail "no X window for: xdotool search $*"
}

# windows_path UNIX-PATH: the path as the Windows program sees it.
windows_path() { "${wine_run[@]}" winepath -w "$1" 2>/dev/null; }
