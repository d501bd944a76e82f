#!/bin/sh
# Installs the Python module from the build tree into a scratch prefix, checks
# that the system's Python looks where it went for the default prefix, and
# runs the pytest suite against the installed copy.
#   run_installed.sh PYTHON BUILD_DIR PACKAGE_DIR KORVAL_TOOL
set -e
python=$1
build_dir=$2
package_dir=$3
tests=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-python-XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" --component python > "$work/install.log"
test -f "$work/prefix/$package_dir/korval/__init__.pyi"
"$python" -c "import sys; sys.exit(0 if '/usr/local/$package_dir' in sys.path else 'the prefix /usr/local puts the module where $1 does not look')"
cd "$work"
PYTHONPATH="$work/prefix/$package_dir" KORVAL_TOOL="$4" "$python" -m pytest -q -p no:cacheprovider "$tests"
