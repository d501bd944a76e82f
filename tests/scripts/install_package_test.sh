#!/bin/sh
# Installs the library into a temporary prefix and builds a separate program
# against it twice: once through find_package, once through pkg-config. Then
# checks that a project embedding the source tree with add_subdirectory gets
# the library without the tests and benchmarks.
#   install_package_test.sh DEMO SAMPLE_DATA SOURCE_DIR BUILD_DIR
set -e
source_dir=$3
build_dir=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log"
test -f "$work/prefix/include/korval.h"
test -f "$work/prefix/include/korval.hpp"
# A sanitized library needs the sanitizer runtimes in every program it is linked into.
sanitizer_flags=""
if grep -q '^KORVAL_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  sanitizer_flags="-fsanitize=address,undefined"
fi
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")

echo "find_package:"
cmake -S "$source_dir/tests/install_consumer" -B "$work/cmake-build" \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizer_flags" > "$work/configure.log"
cmake --build "$work/cmake-build" > "$work/build.log" || { cat "$work/build.log"; exit 1; }
(cd "$work" && rm -f consumer.dbf && "$work/cmake-build/consumer")

echo "pkg-config:"
pc_dir=$(dirname "$(find "$work/prefix" -name korval.pc)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs korval)
"$compiler" "$source_dir/tests/install_consumer/consumer.cpp" -o "$work/consumer-pc" $flags $sanitizer_flags
(cd "$work" && rm -f consumer.dbf && "$work/consumer-pc")

echo "add_subdirectory:"
cmake -S "$source_dir/tests/install_consumer/as_subdirectory" -B "$work/embedded" \
  -DKORVAL_SOURCE_DIR="$source_dir" > "$work/embedded.log" 2>&1 || { cat "$work/embedded.log"; exit 1; }
grep -q '^KORVAL_BUILD_TESTS:BOOL=OFF' "$work/embedded/CMakeCache.txt"
grep -q '^KORVAL_BUILD_BENCHMARKS:BOOL=OFF' "$work/embedded/CMakeCache.txt"
echo "the embedded library builds without tests and benchmarks"
