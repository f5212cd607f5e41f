#!/usr/bin/env bash
# Sets up the machine, checks the formatting, builds the sanitizer build with warnings as
# errors and runs every test, then builds the Windows executable and runs its tests under Wine
# (scripts/windows.sh), and runs the threaded code's tests under ThreadSanitizer
# (scripts/tsan.sh). Unformatted files fail the command after the tests have run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
format_ok=1
bash scripts/check_format.sh || format_ok=0
cmake --preset ci
cmake --build --preset ci
ctest --preset ci "$@"
bash scripts/windows.sh
bash scripts/tsan.sh
((format_ok))
