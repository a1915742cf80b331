#!/usr/bin/env bash
# Installs the Debian packages that building and running Quorvel need,
# skipping what is already there; with --test also what the tests need (clang
# for the sanitizer and fuzz build, the DXF library and the LinuxCNC G-code
# interpreter that check the written files, the locales of the locale test).
# Runs as root, or through sudo.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libjpeg-dev libpng-dev zlib1g-dev libtbb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [ "${1:-}" = "--test" ]; then
  PACKAGES+=(clang libclang-rt-14-dev python3 python3-ezdxf locales-all linuxcnc-uspace)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
