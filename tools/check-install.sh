#!/usr/bin/env bash
# Installs a built tree into a scratch DESTDIR, as `make install DESTDIR=...` does, and checks
# what a sysop gets: programs that run, manual pages man renders without a warning, the
# documents and the examples.
#
#   tools/check-install.sh BUILD_DIR
set -euo pipefail
build="$1"
stage="$(mktemp -d "${TMPDIR:-/tmp}/polldor-install-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
prefix=/usr/local
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" --strip >/dev/null
root="$stage$prefix"
fail() {
  echo "check-install: $*" >&2
  exit 1
}

for p in polldor polldor-check polldor-report; do
  [ -x "$root/bin/$p" ] || fail "bin/$p missing"
  # As `make install` puts them in place: without symbols or debugging information.
  if readelf -S "$root/bin/$p" | grep -qE '\.(symtab|debug_info)'; then fail "bin/$p is not stripped"; fi
done
"$root/bin/polldor" --version | grep -q '^polldor 1\.0a' || fail "polldor --version"
"$root/bin/polldor" --help | grep -q '^Usage: polldor' || fail "polldor --help"

for page in man1/polldor.1 man5/polldor-script.5 man1/polldor-check.1 man1/polldor-report.1; do
  f="$root/share/man/$page"
  [ -f "$f" ] || fail "share/man/$page missing"
  warnings="$(MANWIDTH=80 man -l --warnings=w "$f" 2>&1 >/dev/null)" || fail "man -l $page"
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
  [ "$(MANWIDTH=80 man -l "$f" 2>/dev/null | wc -l)" -gt 20 ] || fail "man -l $page is empty"
done

doc="$root/share/doc/polldor"
for f in README.md LICENSE CHANGELOG.md script-language.md sysop-guide.md examples/demo/POLLDOR.DAT \
         examples/demo/POLLDOR.INI examples/demo/DEMO.CRC; do
  [ -f "$doc/$f" ] || fail "share/doc/polldor/$f missing"
done

# The installed program runs a questionnaire from the installed example configuration.
run="$stage/run"
mkdir "$run"
cp "$doc/examples/demo/POLLDOR.INI" "$run/"
printf 'Installed and running.\r\n' >"$run/POLLDOR.DAT"
out="$(cd "$run" && POLLDOR_CONSOLE=headless timeout 60 "$root/bin/polldor" LOCAL </dev/null)" ||
  fail "the installed polldor LOCAL failed: $out"
grep -q 'Installed and running.' <<<"$out" || fail "the questionnaire did not run: $out"
echo "check-install: ok ($stage)"
