#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; only what is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev libtinyxml-dev libssl-dev
  libpugixml-dev
  qt6-base-dev qt6-tools-dev qt6-l10n-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev nlohmann-json3-dev
  vdr vdr-plugin-satip
  libx11-dev xvfb xauth trayer x11-utils xdotool libcap2-bin dbus at-spi2-core
  qt6-qpa-plugins fonts-dejavu-core openssl ca-certificates
  dpkg-dev file passwd systemd lintian desktop-file-utils appstream
  help2man
  qt6-translations-l10n libqt6svg6
  clang-14 libclang-rt-14-dev llvm-14
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" </dev/null
