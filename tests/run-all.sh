#!/usr/bin/env bash
# Installs what the tests use when it is missing, starts a private audio server for them, builds
# the suite twice (plain, and with ASan and UBSan) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The packages of .ci/packages that are not installed yet, installed with sudo when not root.
missing=()
while read -r package; do
    [ -n "$package" ] || continue
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done < .ci/packages
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing what the tests use: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A PulseAudio server of the tests' own, in a runtime directory of its own: the live-capture tests
# play into its null sink, and the user's own server, if any, is never touched.
audio=$(mktemp -d /tmp/cinta-audio.XXXXXX)
export PULSE_RUNTIME_PATH=$audio PULSE_STATE_PATH=$audio
unset PULSE_SERVER
trap 'pulseaudio --kill >/dev/null 2>&1; rm -rf "$audio"' EXIT
.ci/start-audio

# The options are given each time: a build directory first made by the quick start has them off.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCINTA_TESTS=ON -DCINTA_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCINTA_SANITIZE=ON -DCINTA_TESTS=ON -DCINTA_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
