#!/bin/sh
# Installs the library into a temporary prefix and builds a separate project
# that finds it with find_package and links it.
#   install_package_test.sh DEMO SAMPLE_DATA SOURCE_DIR BUILD_DIR
set -e
source_dir=$3
build_dir=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log"
test -f "$work/prefix/include/korval.h"
linker_flags=""
if grep -q '^KORVAL_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  linker_flags="-fsanitize=address,undefined"
fi
cmake -S "$source_dir/tests/install_consumer" -B "$work/build" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" > "$work/configure.log"
cmake --build "$work/build" > "$work/build.log"
"$work/build/consumer"
