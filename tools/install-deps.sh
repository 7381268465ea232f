#!/usr/bin/env bash
# Installs the Debian packages a build needs, when any is missing.
#
#   tools/install-deps.sh         what `make build`, `make install` and `make demo` need:
#                                 the compiler, CMake, Ninja, ncurses, libtelnet and zlib
#   tools/install-deps.sh --dev   and what the developers' targets need besides (`make test`,
#                                 the sanitizer and fuzz builds, `make bench`, `make format`)
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libncurses-dev libtelnet-dev zlib1g-dev)
if [ "${1:-}" = "--dev" ]; then
  packages+=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
             tmux telnet clang-format man-db binutils)
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--dev]" >&2
  exit 2
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Please run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq </dev/null
apt-get install -y -qq "${missing[@]}" </dev/null
