#!/usr/bin/env bash
# Builds the .deb, unpacks it with dpkg -x into a fresh directory, and runs every program's
# --version and manual page from there; checks what Debian asks of a package: stripped programs,
# compressed manual pages, a copyright file, a maintainer, and dependencies worked out from the
# libraries (the report's font included).
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/*.deb)
dpkg-deb --field "$deb" Package Version Maintainer Depends
depends=$(dpkg-deb --field "$deb" Depends)
for needed in fonts-dejavu-core libsndfile1 libsoxr0 libpulse0 libcairo2 libpng16-16 libc6; do
  [[ ",$depends" == *", $needed"* || "$depends" == "$needed"* ]] || fail "Depends lacks $needed: $depends"
done
[[ "$(dpkg-deb --field "$deb" Maintainer)" != *localhost* ]] || fail "no real maintainer"
dpkg -x "$deb" "$work/root"
grep -q "GPL-3+" "$work/root/usr/share/doc/cinta/copyright" || fail "no copyright file"
for program in tramula brimolt quendar mirtola zerpina; do
  [ -x "$work/root/usr/bin/$program" ] || fail "missing: $program"
  ! readelf -S "$work/root/usr/bin/$program" | grep -qE '\.symtab|\.debug_info' || fail "$program not stripped"
  out=$("$work/root/usr/bin/$program" --version </dev/null)
  [[ "$out" == "$program 1.0.0"* ]] || fail "$program --version said: $out"
  page="$work/root/usr/share/man/man1/$program.1.gz"
  zcat "$page" 2>/dev/null | grep -q '^\.TH ' || fail "no compressed manual page for $program"
  echo "$out"
done
