#!/usr/bin/env bash
# The Debian package, end to end without touching this machine: built with cpack from the
# build folder, checked by lintian (no error or warning), its file list, run paths, hardening,
# declared dependencies, desktop entries and AppStream metainfo checked, installed, removed
# and purged (with and without the users' data) in a throw-away root with dpkg --root (the
# maintainer scripts run on that root through $DPKG_ROOT), and its systemd unit verified and
# rated.
#   tests/package/deb_test.sh BUILD_DIR
# Exit 77: skipped (not root, or a tool is missing).
set -euo pipefail
build=$(cd "${1:?usage: deb_test.sh BUILD_DIR}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (file owners and groups in the test root)"; exit 77; }
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps groupadd useradd readelf lintian desktop-file-validate appstreamcli; do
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

# --- lintian --------------------------------------------------------------------------------
# Every tag is shown, informational ones too (the overrides, each with its reason, are in
# res/deb/lintian-overrides); an error or a warning fails.
lintian --version
if lintian --fail-on error,warning --display-info --tag-display-limit 0 \
     "$deb" >"$work/lintian.txt" 2>&1; then
  ok "lintian: no error or warning"
else
  fail "lintian reports errors or warnings"
fi
grep -v 'running with root privileges' "$work/lintian.txt" || true
section=$failures

# --- file list ----------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/files"
lib=/usr/lib/velkforpc
for f in /usr/bin/velkforPC /usr/bin/velkreg /usr/bin/vorlexctl \
         $lib/libGuidexLib.so.1 $lib/libVorlex.so.1 $lib/libvelk4pcPreferences.so.1 \
         /usr/libexec/velkforpc/velkforPC-autostart /usr/share/doc/velkforpc/copyright /usr/share/doc/velkforpc/changelog.gz \
         /usr/share/metainfo/org.velkforpc.velkforpc.metainfo.xml /usr/share/lintian/overrides/velkforpc \
         /usr/share/velkforPC/strings/tray.en.tsv /usr/share/velkforPC/strings/tray.de.tsv \
         /usr/share/velkforPC/strings/tray.fr.tsv /usr/share/velkforPC/strings/tray.it.tsv \
         /usr/share/icons/hicolor/48x48/apps/velkforPC.png /usr/share/icons/hicolor/scalable/apps/velkforPC.svg \
         /usr/share/applications/velkforPC.desktop /etc/xdg/autostart/velkforPC.desktop \
         /usr/lib/systemd/system/velkforPC.service \
         /usr/share/man/man1/velkforPC.1.gz /usr/share/man/man1/velkreg.1.gz /usr/share/man/man1/vorlexctl.1.gz \
         /usr/share/bash-completion/completions/velkforPC; do
  grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
grep -q '^/usr/share/velkforPC/help/.*\.html$' "$work/files" || fail "the package lacks the help pages"
grep -q '^/usr/share/velkforPC/icons/' "$work/files" || fail "the package lacks the tray icons"
if grep -v -e '^/usr/' -e '^/etc/$' -e '^/etc/xdg/' "$work/files" | grep -q .; then
  fail "files outside /usr and /etc/xdg: $(grep -v -e '^/usr/' -e '^/etc/$' -e '^/etc/xdg/' "$work/files" | tr '\n' ' ')"
fi
grep -q '^/usr/local/' "$work/files" && fail "files below /usr/local"
# Our libraries are private: none where the loader looks by itself, no development links or
# headers in the runtime package.
grep -E '^/usr/lib/[^/]+\.so' "$work/files" && fail "a library directly in /usr/lib"
grep -E '\.so$' "$work/files" && fail "an unversioned library link"
grep -q '^/usr/include/' "$work/files" && fail "headers in the runtime package"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/xdg/autostart/velkforPC.desktop || fail "autostart entry is no conffile"
section_ok "file list"

# --- declared dependencies ------------------------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | tr ',' '\n' | grep -- '-dev\b' && fail "a -dev package is declared"
# Names of a relation field, one a word.
names() { dpkg-deb -f "$deb" "$1" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | tr '\n' ' '; }
declared=" $(names Depends) "
recommended=" $(names Recommends) "
suggested=" $(names Suggests) "
echo "Recommends:$recommended"
echo "Suggests:$suggested"
# What no program links but the programs need at run time: Qt's SVG plugins draw the button
# icons, Qt's translations its standard texts, setcap gives the wake-alarm capability.
for need in passwd libqt6svg6; do
  case "$declared" in *" $need "*) ;; *) fail "Depends lacks $need" ;; esac
done
for need in qt6-translations-l10n libcap2-bin qt6-qpa-plugins; do
  case "$recommended$declared" in *" $need "*) ;; *) fail "neither Depends nor Recommends name $need" ;; esac
done
case "$suggested" in *" vdr "*) ;; *) fail "Suggests lacks vdr" ;; esac
mkdir "$work/x"
dpkg-deb -x "$deb" "$work/x"
# Every library a shipped program or library needs comes from the package itself or from a
# package it declares.
while IFS= read -r elf; do
  while IFS= read -r lib; do
    [ -e "$work/x/usr/lib/velkforpc/$lib" ] && continue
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

# --- run paths and hardening ----------------------------------------------------------------
# Whatever loads a private library finds it by the absolute run path (the program with its
# file capability ignores $ORIGIN and LD_LIBRARY_PATH); nothing points into the build. Every
# file is built with relro, bindnow and the stack protector, the programs as PIE with
# fortified libc calls.
while IFS= read -r elf; do
  name=${elf#"$work"/x}
  dyn=$(readelf -d "$elf")
  syms=$(readelf -sW --dyn-syms "$elf")
  runpath=$(echo "$dyn" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  if grep -qE '\(NEEDED\).*\[lib(GuidexLib|Vorlex|velk4pcPreferences)\.so' <<<"$dyn"; then
    [ "$runpath" = /usr/lib/velkforpc ] || fail "$name: run path '$runpath', not /usr/lib/velkforpc"
  else
    [ -z "$runpath" ] || fail "$name: a run path it does not need: $runpath"
  fi
  grep -q '(RPATH)' <<<"$dyn" && fail "$name: an RPATH (DT_RUNPATH expected)"
  grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "$name: no relro"
  grep -qE '\(BIND_NOW\)|\(FLAGS_1\).*\bNOW\b' <<<"$dyn" || fail "$name: no bindnow"
  grep -q '__stack_chk_fail' <<<"$syms" || fail "$name: no stack protector"
  case "$name" in
  /usr/bin/*)
    grep -qE '\(FLAGS_1\).*\bPIE\b' <<<"$dyn" || fail "$name: no PIE"
    grep -qE '__(memcpy|s?n?printf|fprintf|syslog|vsnprintf|read|fgets|strcpy|memmove|memset)_chk\b' <<<"$syms" ||
      fail "$name: no fortified libc call"
    ;;
  esac
done < <(find "$work/x" -type f \( -path '*/bin/*' -o -name '*.so.*' \))
section_ok "run paths, relro, bindnow, PIE and fortify"

# --- desktop entries and AppStream metainfo ----------------------------------------------------
for entry in "$work/x/usr/share/applications/velkforPC.desktop" "$work/x/etc/xdg/autostart/velkforPC.desktop"; do
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate ${entry#"$work"/x}"
  [ -z "$out" ] || fail "desktop-file-validate ${entry#"$work"/x}: $out"
done
grep -qx 'Exec=/usr/libexec/velkforpc/velkforPC-autostart' "$work/x/etc/xdg/autostart/velkforPC.desktop" ||
  fail "the autostart entry does not run the starter: $(grep ^Exec= "$work/x/etc/xdg/autostart/velkforPC.desktop")"
metainfo=$work/x/usr/share/metainfo/org.velkforpc.velkforpc.metainfo.xml
if out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) && ! echo "$out" | grep -qE '^[EWIP]:'; then
  :
else
  fail "appstreamcli validate: $out"
fi
version=$(dpkg-deb -f "$deb" Version)
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
zcat "$work/x/usr/share/doc/velkforpc/changelog.gz" | head -1 | grep -q "^velkforpc ($version) " ||
  fail "the changelog's latest entry is not $version"
section_ok "desktop entries, metainfo and changelog"

# The autostart entry's starter: the tray program starts for the members of the group
# "velkforpc" (and root), for anyone else nothing starts and nothing is said. Run in a private
# mount namespace whose group file knows the group, with a stand-in for the program.
if command -v setpriv >/dev/null && command -v unshare >/dev/null && unshare -m true 2>/dev/null; then
  printf '#!/bin/sh\necho "started $*"\n' >"$work/tray-stand-in"
  chmod 755 "$work/tray-stand-in"
  sed "s|/usr/bin/velkforPC|$work/tray-stand-in|" "$work/x/usr/libexec/velkforpc/velkforPC-autostart" >"$work/starter"
  chmod 755 "$work/starter"
  chmod 755 "$work"
  { grep -v '^velkforpc:' /etc/group; echo 'velkforpc:x:4243:'; } >"$work/group"
  starter() {
    unshare -m sh -c 'mount --make-rprivate / && mount --bind "$1" /etc/group && shift && exec "$@"' sh \
      "$work/group" "$@" "$work/starter" --from-autostart 2>&1
  }
  r=$(starter setpriv --reuid=65534 --regid=65534 --clear-groups) || fail "the starter fails for a user outside the group"
  [ -z "$r" ] || fail "the starter says or starts something for a user outside the group: $r"
  r=$(starter setpriv --reuid=65534 --regid=65534 --groups=100,4243) || fail "the starter fails for a member"
  [ "$r" = "started --from-autostart" ] || fail "the starter does not start the program for a member: $r"
  r=$(starter env) || fail "the starter fails for root"
  [ "$r" = "started --from-autostart" ] || fail "the starter does not start the program for root: $r"
  chmod 700 "$work"
  section_ok "the autostart starter: members and root only, silent for others"
else
  echo "note: setpriv, unshare or a private mount namespace is missing; the starter is not tried"
fi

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

# libcap2-bin is only recommended: without setcap, postinst says what is lost and how to mend
# it, and the installation goes on.
mkdir "$work/nosetcap"
for d in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
  for f in "$d"/*; do
    n=${f##*/}
    [ "$n" = setcap ] || [ -e "$work/nosetcap/$n" ] || ln -s "$f" "$work/nosetcap/$n"
  done
done
dpkg-deb -e "$deb" "$work/scripts"
if DPKG_ROOT=$root PATH=$work/nosetcap sh "$work/scripts/postinst" configure >"$work/nosetcap.txt" 2>&1; then
  grep -q 'setcap is missing (package libcap2-bin): cap_wake_alarm is not set' "$work/nosetcap.txt" ||
    fail "postinst without setcap says nothing: $(cat "$work/nosetcap.txt")"
else
  fail "postinst without setcap fails: $(cat "$work/nosetcap.txt")"
fi
section_ok "postinst without setcap says what is lost"

# The installed programs run from their place and take the texts of their own share folder.
VELKFORPC_ROOT=$work/inst LD_LIBRARY_PATH=$root/usr/lib/velkforpc "$root/usr/bin/velkforPC" --help >"$work/help.txt" 2>&1 ||
  fail "the installed program does not run: $(cat "$work/help.txt")"
sed -i 's/^61002\t.*/61002\tinstalled table/' "$root/usr/share/velkforPC/strings/common.en.tsv"
LANG=C VELKFORPC_ROOT=$work/inst LD_LIBRARY_PATH=$root/usr/lib/velkforpc "$root/usr/bin/velkreg" bogus >"$work/velkreg.txt" 2>&1 || true
grep -q 'installed table' "$work/velkreg.txt" || fail "the installed programs do not use the installed strings: $(cat "$work/velkreg.txt")"
section_ok "the installed programs run with their own share folder"

# --- the unit -----------------------------------------------------------------------------
unit=$root/usr/lib/systemd/system/velkforPC.service
grep -qx 'ExecStart=/usr/bin/velkforPC --headless' "$unit" || fail "ExecStart does not follow the prefix"
grep -qx 'User=velkforpc' "$unit" || fail "the unit does not run as the account"
grep -q '^RestartPreventExitStatus=78' "$unit" || fail "not set up (78) would restart"
grep -qx 'Documentation=man:velkforPC(1)' "$unit" || fail "the unit names no documentation"
if command -v systemd-analyze >/dev/null; then
  # Verified against this machine's units, the program where the test root has it.
  mkdir "$work/unit"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/unit/velkforPC.service"
  # --man=no: the unit's manual page is in the test root, not on this machine.
  if systemd-analyze verify --man=no "$work/unit/velkforPC.service" >"$work/verify.txt" 2>&1 &&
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
[ ! -e "$root/usr/lib/velkforpc/libGuidexLib.so.1" ] || fail "remove left the libraries"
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
