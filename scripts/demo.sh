#!/usr/bin/env bash
# The main job on a fresh machine: builds what is missing, starts the service simulator with the
# demo account, prepares a whole installation below a fresh VELKFORPC_ROOT (account, schedule,
# simulated recorder with channels and one local recording, channel assignments), runs
# `velkforPC --sync-now`, and prints the recorder's timers and the log lines of the run.
#
#   scripts/demo.sh            a fresh installation, first run
#   scripts/demo.sh --again    the same installation once more (the second run skips what the
#                              first one programmed; the web user has deleted job 300020 since)
#   scripts/demo.sh ROOT       use ROOT (prepared when it holds no installation yet)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${BUILD_DIR:-build}
last_file=${TMPDIR:-/tmp}/velkforPC-demo.last

# The comment block at the top, without its "# " and without the code after it.
usage() { awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; }

root=""
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --again)
    [ -f "$last_file" ] || { echo "demo: no earlier demo run to repeat; run scripts/demo.sh first" >&2; exit 2; }
    root=$(cat "$last_file") ;;
  "") root=$(mktemp -d "${TMPDIR:-/tmp}/velkforPC-demo.XXXXXX") ;;
  -*) echo "demo: unknown option $1" >&2; usage >&2; exit 2 ;;
  *) root=$1 ;;
esac
mkdir -p "$root"
root=$(cd "$root" && pwd)
echo "$root" >"$last_file"
export VELKFORPC_ROOT=$root

# --- build if needed -------------------------------------------------------------------------
bins=("$build/tray/velkforPC" "$build/tools/velk-service-sim/velk-service-sim"
      "$build/tools/vorlexctl/vorlexctl" "$build/tools/velkreg/velkreg")
missing=0
for b in "${bins[@]}"; do [ -x "$b" ] || missing=1; done
if [ "$missing" -eq 1 ]; then
  echo "== building (scripts/deps.sh, scripts/build.sh)"
  bash scripts/deps.sh
  bash scripts/build.sh
else
  if ! out=$(cmake --build "$build" --target velkforPC velk-service-sim vorlexctl velkreg -j"$(nproc)" 2>&1); then
    printf '%s\n' "$out" | grep -E 'error|Error' | head -20 >&2
    echo "demo: the build failed" >&2
    exit 1
  fi
fi
velkforpc=$repo/$build/tray/velkforPC
sim=$repo/$build/tools/velk-service-sim/velk-service-sim
vorlexctl=$repo/$build/tools/vorlexctl/vorlexctl
velkreg=$repo/$build/tools/velkreg/velkreg

# --- the service simulator -------------------------------------------------------------------
sim_out=$(mktemp "${TMPDIR:-/tmp}/velkforPC-demo-sim.XXXXXX")
"$sim" --scenario tools/velk-service-sim/scenarios/demo.json --port 0 >"$sim_out" 2>/dev/null &
sim_pid=$!
cleanup() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -f "$sim_out"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -s "$sim_out" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "demo: the service simulator did not start" >&2; exit 1; }
  sleep 0.1
done
url=$(head -n1 "$sim_out")
[ -n "$url" ] || { echo "demo: the service simulator gave no address" >&2; exit 1; }
host=${url#http://}
echo "== service simulator at $url (account demo)"

reg() { "$velkreg" add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null; }
data=$root/var/lib/velkforPC
runs_file=$root/.demo-runs
runs=$(cat "$runs_file" 2>/dev/null || echo 0)

# --- a whole installation below VELKFORPC_ROOT -----------------------------------------------
if [ "$runs" -eq 0 ]; then
  echo "== preparing the installation in $root"
  svc='HKLM\Software\velkforPC\velkweb'
  # The account page's hash: Base64 of MD5("Hovrant" + login + password), coreutils only.
  md5=$(printf '%s' "Hovrantdemodemo2026" | md5sum | cut -c1-32)
  hash=$(printf "$(printf '%s' "$md5" | sed 's/../\\x&/g')" | base64)
  reg "$svc" login REG_SZ demo
  reg "$svc" hash REG_SZ "$hash"
  reg "$svc" deviceID REG_SZ 17
  reg "$svc" LoggingEnabled REG_DWORD 1
  reg "$svc" isFirstRun REG_DWORD 0
  # Schedule: every day at 08:00 and 20:00.
  reg "$svc\\Schedule" isAutoSync REG_DWORD 1
  reg "$svc\\Schedule" isCustomSchedule REG_DWORD 0
  for d in Mon Tue Wed Thu Fri Sat Sun; do reg "$svc\\Schedule\\Default" "$d" REG_DWORD $(((1 << 8) | (1 << 20))); done
  # PVR extension: 5 minutes before, 10 after, SP, local recordings win.
  ext="$svc\\ruvo_ext"
  reg "$ext" pvrxTimingPreIdx REG_DWORD 3
  reg "$ext" pvrxTimingPre REG_DWORD 300
  reg "$ext" pvrxTimingPostIdx REG_DWORD 4
  reg "$ext" pvrxTimingPost REG_DWORD 600
  reg "$ext" pvrxQualityIdx REG_DWORD 0
  reg "$ext" pvrxQuality REG_DWORD 2
  reg "$ext" pvrxPriorityIdx REG_DWORD 1
  reg "$ext" pvrxPrioIsRemote REG_DWORD 0
  reg 'HKLM\Software\velkforPC\Install' pvrEngine REG_SZ sim
  reg 'HKLM\Software\velkforPC\Install' serviceScheme REG_SZ http

  # The recorder: ten channels and a recording the user made on it in the evening of +2d.
  "$vorlexctl" sim-reset --empty >/dev/null
  names=("Das Erste HD" "ZDF HD" "3sat HD" "arte HD" "BR Fernsehen" "ORF 1 HD" "SRF 1 HD" "Rai 1" "TF1 HD" "KiKA")
  for i in "${!names[@]}"; do "$vorlexctl" sim-add-channel $((i + 1)) "${names[$i]}" >/dev/null; done
  local_day=$(date -d "+2 days" +%Y-%m-%d)
  "$vorlexctl" sim-add-timer 4 "$local_day 21:00" "$local_day 22:30" "Eigene Aufnahme: Konzert" >/dev/null

  # Channel assignments: service channel n on recorder channel n; KiKA (10) is left for the
  # processor to report as not assigned.
  mkdir -p "$data"
  # Time stamp as the client writes it: the zone in hours x 100, "+%04d" east of UTC, else "%05d".
  z=$(date +%z)
  zh=$((10#${z:1:2} * 100))
  if [ "${z:0:1}" = "+" ] && [ "$zh" -gt 0 ]; then zone=$(printf '+%04d' "$zh"); else zone=$(printf '%05d' "-$zh"); fi
  [ "$zh" -eq 0 ] && zone=00000
  stamp="$(date "+%Y-%m-%d %H:%M:%S") $zone"
  {
    echo '<?xml version="1.0" encoding="iso-8859-1" ?>'
    echo '<velk_data>'
    while IFS=';' read -r n id name country category; do
      printf '    <velk_data_element guidexChangeDate="%s">\n' "$stamp"
      printf '        <rp_channel rpChNumber="%s" rpDisplayNumber="%s" />\n' "$n" "$n"
      printf '        <velk_channel channelId="%s" channelName="%s" country="%s" category="%s" />\n' \
        "$id" "$name" "$country" "$category"
      printf '    </velk_data_element>\n'
    done <<'EOF'
1;1;Das Erste;de;public
2;2;ZDF;de;public
3;3;3sat;de|at|ch;public
4;4;arte;de|fr;public
5;5;BR Fernsehen;de;regional
6;6;ORF 1;at;public
7;7;SRF 1;ch;public
8;8;Rai 1;it;public
9;9;TF1;fr;private
EOF
    echo '</velk_data>'
  } >"$data/seChannelDB.xml"
else
  echo "== run $((runs + 1)) on the installation in $root"
  # Meanwhile the web user deleted one of the programmed jobs.
  # (the simulator's control path, spoken with bash alone)
  if exec 3<>"/dev/tcp/${host%:*}/${host##*:}"; then
    printf 'GET /velksim/job?account=demo&uid=300020&action=delete HTTP/1.0\r\nHost: %s\r\n\r\n' "$host" >&3
    cat <&3 >/dev/null || true
    exec 3<&-
  fi
fi
reg 'HKLM\Software\velkforPC\Install' serviceHost REG_SZ "$host"

# --- the main job ----------------------------------------------------------------------------
log=$data/velkforPC.log
mkdir -p "$data"
before=$(stat -c %s "$log" 2>/dev/null || echo 0)
echo "== velkforPC --sync-now"
set +e
"$velkforpc" --sync-now
status=$?
set -e
echo "exit status $status"
echo "$((runs + 1))" >"$runs_file"

echo
echo "== timers of the recorder (vorlexctl timers: id, channel, start, end, mode, title, job)"
"$vorlexctl" timers || true
echo
echo "== log lines of this run ($log)"
tail -c +"$((before + 1))" "$log" | tr -d '\r' | iconv -f ISO-8859-1 -t UTF-8
echo
if [ "$runs" -eq 0 ]; then
  echo "Run it again on the same installation: scripts/demo.sh --again   (or scripts/demo.sh $root)"
fi
# 3: the sync worked and some jobs were not programmed, as the summary above says (the demo's
# account has a job on a channel without a PVR channel); the demo itself went through.
[ "$status" -eq 3 ] && status=0
exit "$status"
