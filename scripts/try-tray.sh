#!/usr/bin/env bash
# Try the tray program as a new user would: a fresh installation below a temporary
# VELKFORPC_ROOT, the bundled service simulator with the demo account, the simulated recorder
# with a few channels, and velkforPC itself, which starts with its setup wizard. Enter the
# demo account printed below in the wizard. On your desktop (DISPLAY or WAYLAND_DISPLAY set)
# the icon appears in your tray; without a display an Xvfb server with the trayer tray host
# is started, and the display is printed (look at it with a screen grab or a VNC server).
#
#   scripts/try-tray.sh           start; Ctrl+C (or quitting from the tray menu) stops it all
#   scripts/try-tray.sh --xvfb    use Xvfb and trayer even when a display is there
#   scripts/try-tray.sh --keep    keep the installation folder after the end
#   scripts/try-tray.sh --help    this text
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${BUILD_DIR:-build}

usage() { awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; }

use_xvfb=0
keep=0
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    --xvfb) use_xvfb=1 ;;
    --keep) keep=1 ;;
    *) echo "try-tray: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then use_xvfb=1; fi
if [ "$use_xvfb" -eq 1 ]; then
  for tool in Xvfb trayer xdotool; do
    command -v "$tool" >/dev/null || { echo "try-tray: $tool is missing (scripts/deps.sh installs it)" >&2; exit 2; }
  done
fi

# --- build what is missing ------------------------------------------------------------------
bins=("$build/tray/velkforPC" "$build/tools/velk-service-sim/velk-service-sim"
      "$build/tools/vorlexctl/vorlexctl" "$build/tools/velkreg/velkreg")
for b in "${bins[@]}"; do
  if [ ! -x "$b" ]; then
    echo "== building (scripts/deps.sh, scripts/build.sh)"
    bash scripts/deps.sh
    BUILD_DIR=$build bash scripts/build.sh >/dev/null
    break
  fi
done
velkforpc=$repo/$build/tray/velkforPC
velkreg=$repo/$build/tools/velkreg/velkreg
vorlexctl=$repo/$build/tools/vorlexctl/vorlexctl

# --- a fresh installation ---------------------------------------------------------------------
root=$(mktemp -d "${TMPDIR:-/tmp}/velkforPC-try.XXXXXX")
export VELKFORPC_ROOT=$root
export VELK_RES_DIR=$repo/res
export XDG_RUNTIME_DIR=$root/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$keep" -eq 1 ]; then echo "The installation stays in $root"; else rm -rf "$root"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the service simulator with the demo account -------------------------------------------
sim_out=$root/sim.out
"$repo/$build/tools/velk-service-sim/velk-service-sim" --scenario tools/velk-service-sim/scenarios/demo.json \
  --port 0 >"$sim_out" 2>"$root/sim.err" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$sim_out" ] && break; sleep 0.1; done
url=$(head -n1 "$sim_out")
[ -n "$url" ] || { echo "try-tray: the service simulator did not start:" >&2; cat "$root/sim.err" >&2; exit 1; }
host=${url#http://}

# Only what an installer sets: where the service is and which recorder to use. The account,
# the web site and the schedule come from the setup wizard.
reg() { "$velkreg" add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null; }
for v in serviceHost contactHost webSiteHost updateHost; do reg 'HKLM\Software\velkforPC\Install' "$v" REG_SZ "$host"; done
reg 'HKLM\Software\velkforPC\Install' serviceScheme REG_SZ http
reg 'HKLM\Software\velkforPC\Install' pvrEngine REG_SZ sim
"$vorlexctl" sim-reset --empty >/dev/null
names=("Das Erste HD" "ZDF HD" "3sat HD" "arte HD" "BR Fernsehen" "ORF 1 HD" "SRF 1 HD" "Rai 1" "TF1 HD" "KiKA")
for i in "${!names[@]}"; do "$vorlexctl" sim-add-channel $((i + 1)) "${names[$i]}" >/dev/null; done

# --- a display with a tray, unless the desktop has one ----------------------------------------
where="your desktop"
if [ "$use_xvfb" -eq 1 ]; then
  display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  unset WAYLAND_DISPLAY
  for _ in $(seq 1 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
  trayer --edge top --align right --widthtype request --height 32 --SetDockType true --transparent false \
    --tint 0x404040 >/dev/null 2>&1 &
  pids+=($!)
  where="the Xvfb display $display (with the trayer tray at the top right)"
fi
unset QT_QPA_PLATFORM

"$velkforpc" >"$root/velkforPC.out" 2>&1 &
app_pid=$!
pids+=($app_pid)
log=$root/var/lib/velkforPC/velkforPC.log

cat <<EOF
velkforPC runs on $where, on a fresh installation:
  installation   $root   (VELKFORPC_ROOT)
  service        $url   (the bundled simulator)
  demo account   login: demo   password: demo2026   (enter it in the setup wizard)
  log            $log
  program output $root/velkforPC.out
Stop: Ctrl+C here, or "Quit" in the tray menu (or: kill $app_pid).
EOF
if [ "$use_xvfb" -eq 1 ]; then
  echo "Look at it: DISPLAY=$DISPLAY $repo/$build/tests/tray/velk-screen-grab shot.png, or x11vnc -display $DISPLAY."
fi

wait "$app_pid" || true
echo "velkforPC ended; the last log lines:"
[ -f "$log" ] && tr -d '\r' <"$log" | tail -n 10
