#!/usr/bin/env bash
# Runs a built suite once while every core is kept busy by another program, to show that
# the tests wait for conditions and not for fixed times. Usage: test-loaded.sh BUILD_DIR
# [ctest arguments...]. The load is stress-ng when it is installed, else a busy shell loop
# per core; it is stopped on every exit path.
set -euo pipefail
build=${1:?usage: test-loaded.sh BUILD_DIR [ctest arguments...]}
shift
cores=$(nproc)
load=()
stop_load() {
  [ ${#load[@]} -eq 0 ] && return
  kill "${load[@]}" 2>/dev/null || true
  wait "${load[@]}" 2>/dev/null || true
  load=()
}
trap stop_load EXIT INT TERM
if command -v stress-ng >/dev/null 2>&1; then
  stress-ng --cpu 0 --quiet &
  load+=($!)
  echo "load: stress-ng --cpu 0 ($cores cores)"
else
  for _ in $(seq "$cores"); do
    (trap - INT TERM; while :; do :; done) &
    load+=($!)
  done
  echo "load: $cores busy shell loops"
fi
ctest --test-dir "$build" --output-on-failure -j "$cores" "$@"
