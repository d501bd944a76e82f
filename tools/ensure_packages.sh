#!/bin/sh
# Installs the Debian packages the project needs when they are missing.
#   ensure_packages.sh build   compiler, CMake, GoogleTest, Google Benchmark,
#                              the command-line tool's argument parser
#                              (CLI11) and CSV reader (libcsv), and pybind11
#                              with Python's headers for the Python module
#   ensure_packages.sh test    the above, plus the independent dBASE readers
#                              and writers the interoperability tests use,
#                              pkg-config for the installed-package test, and
#                              numpy, pandas and pytest for the Python module's
#                              tests and benchmark
#   ensure_packages.sh bench   the build packages, plus SQLite for the
#                              side-by-side benchmark
#   ensure_packages.sh fuzz    the build packages, plus clang with libFuzzer
#                              and the sanitizer runtimes
set -e
packages="cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libcsv-dev"
packages="$packages python3 python3-dev pybind11-dev"
if [ "$1" = "test" ]; then
  packages="$packages pkgconf python3-dbfread python3-dbf python3-numpy python3-pandas python3-pytest"
fi
if [ "$1" = "bench" ]; then
  packages="$packages libsqlite3-dev"
fi
if [ "$1" = "fuzz" ]; then
  packages="$packages clang libclang-rt-dev"
fi
missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0
echo "Installing missing packages:$missing"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
else
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q $missing
