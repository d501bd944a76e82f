#!/bin/sh
# The korval command-line tool run as a user runs it, its results compared
# with what independent dBASE readers and writers see.
#   cli_end_to_end_test.sh DEMO SAMPLE_DATA SOURCE_DIR BUILD_DIR
set -e
korval=$4/cli/korval
if [ ! -x "$korval" ]; then
  echo "korval was not built (KORVAL_BUILD_CLI=OFF): nothing to test"
  exit 0
fi
exec /usr/bin/python3 "$3/tests/scripts/cli_end_to_end.py" "$korval" "$1" "$2"
