#!/usr/bin/env bash
# Wake-ups of an idle velkforPC: `--headless` and the tray program (offscreen platform) on a
# fresh installation below a temporary VELKFORPC_ROOT whose next sync is hours away, each
# watched for SECONDS (default 60). A wake-up is a voluntary context switch: every time a
# thread sleeps and is woken again. Prints them per thread and in all, per minute, against
# the goal of at most 2 a minute over all threads (a count, not a timing). Counting starts
# SETTLE seconds (default 35) after the scheduler began to wait: Qt's pixmap cache, filled
# by the tray icons, ages once 30 s after start and then stops its timer.
#
#   bench/idle_wakeups.sh [SECONDS]        BUILD_DIR picks the build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
seconds=${1:-60}
settle=${SETTLE:-35}
goal=2
velkforpc=$build/tray/velkforPC
velkreg=$build/tools/velkreg/velkreg
for b in "$velkforpc" "$velkreg"; do
  [ -x "$b" ] || { echo "idle_wakeups: $b is missing; build first (scripts/build.sh)" >&2; exit 1; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/velkforPC-idle.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
export VELKFORPC_ROOT=$root

reg() { "$velkreg" add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null; }
svc='HKLM\Software\velkforPC\velkweb'
reg "$svc" login REG_SZ idle
reg "$svc" hash REG_SZ AAAAAAAAAAAAAAAAAAAAAA==
reg "$svc" targetSystem REG_SZ 1
reg "$svc" deviceID REG_SZ 1
reg "$svc" LoggingEnabled REG_DWORD 1
reg "$svc" isFirstRun REG_DWORD 0
# One sync hour a day, about half a day ahead (bit 0 is never a sync hour).
hour=$(( (10#$(date +%H) + 12) % 24 )); [ "$hour" -eq 0 ] && hour=1
reg "$svc\\Schedule" isAutoSync REG_DWORD 1
reg "$svc\\Schedule" isCustomSchedule REG_DWORD 0
for d in Mon Tue Wed Thu Fri Sat Sun; do reg "$svc\\Schedule\\Default" "$d" REG_DWORD $((1 << hour)); done
reg 'HKLM\Software\velkforPC\Install' pvrEngine REG_SZ sim
# Nobody listens there: the start-up's version check fails at once and is not repeated.
reg 'HKLM\Software\velkforPC\Install' serviceHost REG_SZ 127.0.0.1:9

# Voluntary context switches of every thread of $1: "tid name count" lines.
snapshot() {
  local t
  for t in /proc/"$1"/task/*; do
    [ -r "$t/status" ] || continue
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" \
      "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null)"
  done | sort
}

# Starts the program, lets it settle, counts, stops it; prints the figures.
measure() {
  local label=$1
  shift
  # Settled: the scheduler thread waits for its timer (this run's log line).
  local i log=$root/var/lib/velkforPC/velkforPC.log
  armed() { local n; n=$(grep -c "Will sleep until date" "$log" 2>/dev/null) || true; echo "${n:-0}"; }
  local before
  before=$(armed)
  "$@" >"$root/$label.out" 2>&1 &
  pid=$!
  for i in $(seq 1 200); do
    [ "$(armed)" -gt "$before" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "idle_wakeups: $label ended early:" >&2; cat "$root/$label.out" >&2; exit 1; }
    sleep 0.1
  done
  [ "$(armed)" -gt "$before" ] ||
    { echo "idle_wakeups: $label did not arm its timer:" >&2; cat "$root/$label.out" >&2; exit 1; }
  sleep "$settle"
  snapshot "$pid" >"$root/$label.a"
  sleep "$seconds"
  snapshot "$pid" >"$root/$label.b"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  join "$root/$label.a" "$root/$label.b" | awk -v label="$label" -v s="$seconds" -v goal="$goal" '
    { d = $5 - $3; total += d; printf "  %-9s thread %-8s %-16s %7.1f wake-ups/min\n", label, $1, $2, d * 60 / s }
    END {
      m = total * 60 / s
      printf "idle %s: %.1f wake-ups/min over all threads in %d s (goal <= %d): %s\n",
             label, m, s, goal, m <= goal ? "met" : "NOT met"
    }'
}

measure headless "$velkforpc" --headless
# The tray program under the offscreen platform: no tray host, so its notice window is shown.
measure tray env QT_QPA_PLATFORM=offscreen "$velkforpc"
