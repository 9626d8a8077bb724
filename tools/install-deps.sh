#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test and run; does nothing when
# they are all there.
set -euo pipefail

packages=(
    build-essential binutils cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
    libsqlite3-dev sqlite3
    libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth
    openssl curl unzip zip ca-certificates
    python3
    postgresql libpq-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
