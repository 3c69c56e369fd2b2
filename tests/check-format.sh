#!/usr/bin/env bash
# check-format.sh SOURCE-FOLDER
#
# Fails, naming each place, when a C++ source or header of the project's
# trees differs from what clang-format makes of it under the root
# .clang-format. Format a file with `clang-format -i FILE`.
set -euo pipefail
cd "$1"
find engine app converters tests bench reader-runtime -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 -n 16 -P 4 clang-format --dry-run --Werror --ferror-limit=1
