#!/usr/bin/env bash
# The Debian package, end to end without touching this machine: built with cpack from the
# build folder, its file list and declared dependencies checked, installed, removed and
# purged (with and without the users' data) in a throw-away root with dpkg --root (the
# maintainer scripts run on that root through $DPKG_ROOT), and its systemd unit verified and
# rated.
#   tests/package/deb_test.sh BUILD_DIR
# Exit 77: skipped (not root, or a tool is missing).
set -euo pipefail
build=$(cd "${1:?usage: deb_test.sh BUILD_DIR}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (file owners and groups in the test root)"; exit 77; }
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps groupadd useradd; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/deps.sh installs it)"; exit 77; }
done

work=$(mktemp -d /tmp/velk-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
section=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
# Says ok for a section that added no failure.
section_ok() { [ $failures -eq $section ] && ok "$*"; section=$failures; }

# --- build --------------------------------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/velkforpc_*.deb)
ok "built $(basename "$deb")"

# --- file list ----------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/velkforPC /usr/bin/velkreg /usr/bin/vorlexctl \
         /usr/lib/libGuidexLib.so.1 /usr/lib/libVorlex.so.1 /usr/lib/libvelk4pcPreferences.so.1 \
         /usr/share/velkforPC/strings/tray.en.tsv /usr/share/velkforPC/strings/tray.de.tsv \
         /usr/share/velkforPC/strings/tray.fr.tsv /usr/share/velkforPC/strings/tray.it.tsv \
         /usr/share/icons/hicolor/48x48/apps/velkforPC.png /usr/share/icons/hicolor/scalable/apps/velkforPC.svg \
         /usr/share/applications/velkforPC.desktop /etc/xdg/autostart/velkforPC.desktop \
         /usr/lib/systemd/system/velkforPC.service; do
  grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
grep -q '^/usr/share/velkforPC/help/.*\.html$' "$work/files" || fail "the package lacks the help pages"
grep -q '^/usr/share/velkforPC/icons/' "$work/files" || fail "the package lacks the tray icons"
if grep -v -e '^/usr/' -e '^/etc/$' -e '^/etc/xdg/' "$work/files" | grep -q .; then
  fail "files outside /usr and /etc/xdg: $(grep -v -e '^/usr/' -e '^/etc/$' -e '^/etc/xdg/' "$work/files" | tr '\n' ' ')"
fi
grep -q '^/usr/local/' "$work/files" && fail "files below /usr/local"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/xdg/autostart/velkforPC.desktop || fail "autostart entry is no conffile"
section_ok "file list"

# --- declared dependencies ------------------------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | tr ',' '\n' | grep -- '-dev\b' && fail "a -dev package is declared"
declared=" $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | tr '\n' ' ') "
mkdir "$work/x"
dpkg-deb -x "$deb" "$work/x"
# Every library a shipped program or library needs comes from the package itself or from a
# package it declares.
while IFS= read -r elf; do
  while IFS= read -r lib; do
    [ -e "$work/x/usr/lib/$lib" ] && continue
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !p { print $NF; p = 1 }')
    [ -n "$path" ] || { fail "$lib (needed by ${elf#"$work"/x}) is not on this machine"; continue; }
    pkg=$( (dpkg -S "$(readlink -f "$path")" || dpkg -S "$path") 2>/dev/null | awk -F: 'NR == 1 { print $1 }')
    case "$declared" in
    *" $pkg "*) ;;
    *) fail "$lib (needed by ${elf#"$work"/x}) comes from '${pkg:-?}', which is not declared" ;;
    esac
  done < <(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done < <(find "$work/x" -type f \( -path '*/bin/*' -o -name '*.so.*' \))
section_ok "declared dependencies cover every needed library"

# --- a throw-away root ----------------------------------------------------------------------
root=$work/root
new_root() {
  rm -rf "$root"
  mkdir -p "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" \
           "$root/usr/sbin" "$root/var/log"
  : >"$root/var/lib/dpkg/status"
  : >"$root/var/lib/dpkg/available"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\nusers:x:100:\n' >"$root/etc/group"
  printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
  printf 'root:*::\nusers:*::\n' >"$root/etc/gshadow"
  chmod 640 "$root/etc/shadow" "$root/etc/gshadow"
  cp /etc/login.defs "$root/etc/login.defs"
}
in_root() { dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" >>"$work/dpkg.log" 2>&1; }
field() { awk -F: -v n="$2" -v c="$3" '$1 == n { print $c }' "$root/etc/$1"; }
owner() { stat -c '%a %u:%g' "$root$1"; }

new_root
in_root -i "$deb" || { cat "$work/dpkg.log"; fail "install"; }
gid=$(field group velkforpc 3)
[ -n "$gid" ] || fail "no group velkforpc"
[ "$(field passwd velkforpc 4)" = "$gid" ] || fail "no system account velkforpc in its group"
[ "$(field passwd velkforpc 6)" = /var/lib/velkforPC-service ] || fail "the account's home"
[ "$(field passwd velkforpc 7)" = /usr/sbin/nologin ] || fail "the account can log in"
uid=$(field passwd velkforpc 3)
[ -n "$uid" ] && [ "$uid" -lt 1000 ] || fail "the account is no system account ($uid)"
[ "$(owner /etc/velkforPC)" = "2770 0:$gid" ] || fail "machine hive folder: $(owner /etc/velkforPC)"
[ "$(owner /var/lib/velkforPC)" = "2770 $uid:$gid" ] || fail "data folder: $(owner /var/lib/velkforPC)"
[ "$(owner /var/lib/velkforPC-service)" = "2770 $uid:$gid" ] || fail "service's home: $(owner /var/lib/velkforPC-service)"
[ -x "$root/usr/bin/velkforPC" ] || fail "the program is not installed"
if command -v getcap >/dev/null; then
  getcap "$root/usr/bin/velkforPC" | grep -q cap_wake_alarm || fail "no cap_wake_alarm on the program"
fi
section_ok "installed with dpkg --root: group $gid, account $uid, folders, capability"

# The installed programs run from their place and take the texts of their own share folder.
VELKFORPC_ROOT=$work/inst LD_LIBRARY_PATH=$root/usr/lib "$root/usr/bin/velkforPC" --help >"$work/help.txt" 2>&1 ||
  fail "the installed program does not run: $(cat "$work/help.txt")"
sed -i 's/^61002\t.*/61002\tinstalled table/' "$root/usr/share/velkforPC/strings/common.en.tsv"
LANG=C VELKFORPC_ROOT=$work/inst LD_LIBRARY_PATH=$root/usr/lib "$root/usr/bin/velkreg" bogus >"$work/velkreg.txt" 2>&1 || true
grep -q 'installed table' "$work/velkreg.txt" || fail "the installed programs do not use the installed strings: $(cat "$work/velkreg.txt")"
section_ok "the installed programs run with their own share folder"

# --- the unit -----------------------------------------------------------------------------
unit=$root/usr/lib/systemd/system/velkforPC.service
grep -qx 'ExecStart=/usr/bin/velkforPC --headless' "$unit" || fail "ExecStart does not follow the prefix"
grep -qx 'User=velkforpc' "$unit" || fail "the unit does not run as the account"
grep -q '^RestartPreventExitStatus=78' "$unit" || fail "not set up (78) would restart"
if command -v systemd-analyze >/dev/null; then
  # Verified against this machine's units, the program where the test root has it.
  mkdir "$work/unit"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/unit/velkforPC.service"
  if systemd-analyze verify "$work/unit/velkforPC.service" >"$work/verify.txt" 2>&1 &&
     ! grep -q . "$work/verify.txt"; then
    ok "systemd-analyze verify"
  else
    fail "systemd-analyze verify: $(cat "$work/verify.txt")"
  fi
  if systemd-analyze security --offline=true --root="$root" velkforPC.service >"$work/security.txt" 2>&1 ||
     grep -q 'Overall exposure' "$work/security.txt"; then
    level=$(sed -n 's/.*Overall exposure level for velkforPC.service: \([0-9.]*\).*/\1/p' "$work/security.txt")
    if [ -n "$level" ] && awk -v l="$level" 'BEGIN { exit !(l <= 2.5) }'; then
      ok "systemd-analyze security: $level"
    else
      fail "systemd-analyze security rates the unit ${level:-?}: $(tail -3 "$work/security.txt")"
    fi
  else
    echo "note: systemd-analyze security --offline is not available here"
  fi
else
  echo "note: systemd-analyze is missing, the unit is not verified"
fi

# --- remove and purge -----------------------------------------------------------------------
# What users made meanwhile: settings and stores.
printf '[Software\\\\velkforPC\\\\velkweb] 0\n"login"="anna"\n' >"$root/etc/velkforPC/system.reg"
echo '<epg_data/>' >"$root/var/lib/velkforPC/jobs.xml"
in_root -r velkforpc || { cat "$work/dpkg.log"; fail "remove"; }
[ ! -e "$root/usr/bin/velkforPC" ] || fail "remove left the program"
[ ! -e "$root/usr/lib/libGuidexLib.so.1" ] || fail "remove left the libraries"
[ ! -e "$root/usr/lib/systemd/system/velkforPC.service" ] || fail "remove left the unit"
[ -e "$root/etc/xdg/autostart/velkforPC.desktop" ] || fail "remove took the conffile"
in_root --purge velkforpc || { cat "$work/dpkg.log"; fail "purge"; }
[ ! -e "$root/etc/xdg/autostart/velkforPC.desktop" ] || fail "purge left the conffile"
[ ! -e "$root/var/lib/velkforPC-service" ] || fail "purge left the service's home"
[ -s "$root/etc/velkforPC/system.reg" ] || fail "purge took the settings"
[ -s "$root/var/lib/velkforPC/jobs.xml" ] || fail "purge took the data"
[ -n "$(field group velkforpc 3)" ] || fail "purge took the group that owns the kept data"
left=$(cd "$root" && find usr -type f | head -5)
[ -z "$left" ] || fail "purge left files: $left"
section_ok "removed and purged; settings, data, group and account kept"

# Installed again over the kept data, then purged with the data.
in_root -i "$deb" || fail "install over kept data"
[ "$(field group velkforpc 3)" = "$gid" ] || fail "a second group was made"
[ -s "$root/etc/velkforPC/system.reg" ] || fail "the install replaced the settings"
[ "$(owner /etc/velkforPC/system.reg)" = "640 0:$gid" ] || fail "kept hive: $(owner /etc/velkforPC/system.reg)"
VELKFORPC_PURGE_DATA=yes in_root --purge velkforpc || { cat "$work/dpkg.log"; fail "purge with the data"; }
[ ! -e "$root/etc/velkforPC" ] || fail "purge with the data left the settings"
[ ! -e "$root/var/lib/velkforPC" ] || fail "purge with the data left the data folder"
[ -z "$(field passwd velkforpc 1)" ] || fail "purge with the data left the account"
[ -z "$(field group velkforpc 1)" ] || fail "purge with the data left the group"
section_ok "purged with VELKFORPC_PURGE_DATA=yes: nothing left"

# The scripts' branch for this machine's own root (no $DPKG_ROOT), in a private mount namespace
# with /etc/systemd/system and /var/lib on tmpfs: an enablement made with systemctl itself, of
# which deb-systemd-helper keeps no state, goes with the purge, or a later install would start
# the service enabled.
if command -v unshare >/dev/null && unshare -m true 2>/dev/null; then
  dpkg-deb -e "$deb" "$work/control"
  wants=$(unshare -m sh -c '
    set -e
    mount --make-rprivate /
    mount -t tmpfs velk-test /etc/systemd/system
    mount -t tmpfs velk-test /var/lib
    mkdir -p /etc/systemd/system/multi-user.target.wants
    ln -s /usr/lib/systemd/system/velkforPC.service /etc/systemd/system/multi-user.target.wants/velkforPC.service
    env -u DPKG_ROOT -u VELKFORPC_PURGE_DATA sh "$1" purge >/dev/null 2>&1
    ls -A /etc/systemd/system/multi-user.target.wants' sh "$work/control/postrm") ||
    fail "purge on the machine's own root failed"
  [ -z "$wants" ] || fail "purge left the service enabled: $wants"
  section_ok "purge takes an enablement made with systemctl"
else
  echo "note: no private mount namespace here; purge on the machine's own root not tried"
fi

if [ $failures -ne 0 ]; then
  echo "--- dpkg"; cat "$work/dpkg.log"
  exit 1
fi
echo "package test passed"
