#!/usr/bin/env bash
# Installs the Debian packages the build and the test suites need, when any is missing;
# with --native only those of the native debug build (enough for the demo).
# Needs root for apt-get; otherwise it names the missing packages and stops.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev)
if [ "${1:-}" != "--native" ]; then
  packages+=(clang libclang-rt-14-dev googletest libbenchmark-dev valgrind g++-mingw-w64-x86-64 wine64
             gnuplot-nox)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "error: missing Debian packages: ${missing[*]}" >&2
  echo "install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
