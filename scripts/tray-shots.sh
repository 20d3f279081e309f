#!/usr/bin/env bash
# Screenshots of the tray program under Xvfb with a tray host (trayer): the icon, its open menu,
# the About box and the channel-assignment dialog, from a temporary installation against the
# service simulator and the simulated recorder.
#
#   scripts/tray-shots.sh [OUTDIR]     (default: a new folder below $TMPDIR; BUILD_DIR=build)
#   LANG=de_DE.UTF-8 scripts/tray-shots.sh   the German texts
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${BUILD_DIR:-build}
out=${1:-$(mktemp -d "${TMPDIR:-/tmp}/velkforPC-shots.XXXXXX")}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velkforPC-shots-run.XXXXXX")

for tool in Xvfb trayer xdotool; do
  command -v "$tool" >/dev/null || { echo "tray-shots: $tool is missing (scripts/deps.sh installs it)" >&2; exit 2; }
done

echo "== building"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target velkforPC velk-service-sim velkreg vorlexctl velk-screen-grab -j"$(nproc)" >/dev/null

# --- a temporary installation: programs, libraries, strings, icons, help --------------------
inst=$work/inst
cmake --install "$build" --prefix "$inst" >"$work/install.log" 2>&1 || true
[ -x "$inst/bin/velkforPC" ] || { echo "tray-shots: the installation failed, see $work/install.log" >&2; exit 1; }
export VELK_RES_DIR=$inst/share/velkforPC
export VELKFORPC_ROOT=$work/root
export XDG_RUNTIME_DIR=$work/xdg
mkdir -p "$VELKFORPC_ROOT" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
velkforpc=$inst/bin/velkforPC
velkreg=$repo/$build/tools/velkreg/velkreg
vorlexctl=$repo/$build/tools/vorlexctl/vorlexctl
grab=$repo/$build/tests/tray/velk-screen-grab

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# --- the service simulator -------------------------------------------------------------------
sim_out=$work/sim.out
"$repo/$build/tools/velk-service-sim/velk-service-sim" --scenario tools/velk-service-sim/scenarios/demo.json \
  --port 0 >"$sim_out" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$sim_out" ] && break; sleep 0.1; done
url=$(head -n1 "$sim_out")
[ -n "$url" ] || { echo "tray-shots: the service simulator did not start" >&2; exit 1; }
host=${url#http://}

reg() { "$velkreg" add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null; }
svc='HKLM\Software\velkforPC\velkweb'
reg "$svc" login REG_SZ demo
reg "$svc" hash REG_SZ "$(printf '%s' "Hovrantdemodemo2026" | openssl md5 -binary | base64)"
reg "$svc" deviceID REG_SZ 17
reg "$svc" targetSystem REG_SZ "$host"
reg "$svc" LoggingEnabled REG_DWORD 1
reg "$svc" isFirstRun REG_DWORD 0
reg "$svc" doNotCheckUpdate REG_DWORD 1
reg "$svc\\Schedule" isAutoSync REG_DWORD 1
reg "$svc\\Schedule" isCustomSchedule REG_DWORD 0
for d in Mon Tue Wed Thu Fri Sat Sun; do reg "$svc\\Schedule\\Default" "$d" REG_DWORD $(((1 << 8) | (1 << 20))); done
for v in serviceHost webSiteHost updateHost; do reg 'HKLM\Software\velkforPC\Install' "$v" REG_SZ "$host"; done
reg 'HKLM\Software\velkforPC\Install' serviceScheme REG_SZ http
reg 'HKLM\Software\velkforPC\Install' pvrEngine REG_SZ sim
# The recorder with channels but no assignments: the first job's channel is asked for.
"$vorlexctl" sim-reset --empty >/dev/null
names=("Das Erste HD" "ZDF HD" "3sat HD" "arte HD" "BR Fernsehen" "ORF 1 HD" "SRF 1 HD" "Rai 1" "TF1 HD" "KiKA")
for i in "${!names[@]}"; do "$vorlexctl" sim-add-channel $((i + 1)) "${names[$i]}" >/dev/null; done

# --- X server, tray host, program -------------------------------------------------------------
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1024x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
trayer --edge top --align right --widthtype request --height 32 --SetDockType true --transparent false \
  --tint 0x404040 >/dev/null 2>&1 &
pids+=($!)
sleep 1
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$velkforpc" >"$work/velkforPC.out" 2>&1 &
pids+=($!)
app_pid=$!

# The icon is in the tray once trayer's window has a width.
# trayer's panel window grows by the icon's width.
geometry() { xdotool search --name '^panel$' 2>/dev/null | head -n1 | xargs -r xdotool getwindowgeometry --shell; }
for _ in $(seq 1 100); do
  eval "$(geometry)" 2>/dev/null || true
  [ "${WIDTH:-0}" -ge 16 ] && break
  sleep 0.1
done
[ "${WIDTH:-0}" -ge 16 ] || { echo "tray-shots: no icon in the tray" >&2; cat "$work/velkforPC.out" >&2; exit 1; }
ix=$((X + WIDTH / 2))
iy=$((Y + HEIGHT / 2))
sleep 1

shot() { "$grab" "$out/$1.png" "${@:2}" && echo "   $out/$1.png"; }
echo "== screenshots"
shot icon $((X - 8)) 0 $((WIDTH + 16)) $((HEIGHT + 8))

# The menu opens at the pointer on a right click.
xdotool mousemove "$ix" "$iy" click 3
sleep 1
shot menu 600 0 424 300
xdotool key Escape
sleep 0.5

# About: the first entry.
xdotool mousemove "$ix" "$iy" click 3
sleep 0.7
xdotool key Down Return
sleep 1
shot about
xdotool key Return
sleep 0.5

# Sync now (the sixth entry); the job processor asks for the first unassigned channel.
xdotool mousemove "$ix" "$iy" click 3
sleep 0.7
xdotool key Down Down Down Down Down Return
for _ in $(seq 1 100); do
  xdotool search --name '^Channel$' >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 1
shot channel-dialog
xdotool key Escape

kill -TERM "$app_pid" 2>/dev/null || true
echo "== log of the run"
tr -d '\r' <"$VELKFORPC_ROOT/var/lib/velkforPC/velkforPC.log" | tail -n 20
echo "Screenshots in $out"
