#!/usr/bin/env bash
# Builds the .deb, unpacks it with dpkg -x into a fresh directory, and runs every program's
# --version and manual page from there.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/*.deb)
dpkg-deb --field "$deb" Package Version Depends
dpkg -x "$deb" "$work/root"
for program in tramula brimolt quendar mirtola zerpina; do
  [ -x "$work/root/usr/bin/$program" ] || { echo "missing: $program"; exit 1; }
  out=$("$work/root/usr/bin/$program" --version </dev/null)
  [ "$out" = "$program 1.0.0" ] || { echo "$program --version said: $out"; exit 1; }
  grep -q '^\.TH ' "$work/root/usr/share/man/man1/$program.1" 2>/dev/null \
    || { echo "no manual page for $program"; exit 1; }
  echo "$out"
done
