#!/bin/sh
# The static gates: lint.sh format | tidy BUILD_DIR | cppcheck
set -eu
cd "$(dirname "$0")/.."
sources=$(find src tests bench -name '*.cpp' -o -name '*.h' -o -name '*.c' | sort)

case $1 in
format)
  clang-format --dry-run --Werror $sources
  ;;
tidy)
  # Every file the build compiles for this platform, as the build compiles it.
  compiled=$(sed -n 's/^ *"file": "\(.*\)".*/\1/p' "$2/compile_commands.json" | sort -u)
  clang-tidy -p "$2" --quiet $compiled
  ;;
cppcheck)
  # Findings are of severity style and above; what cppcheck says of its own analysis (newer
  # ones tell when they limit it, as severity information) is not a finding. GoogleTest's
  # TEST_P hides where the case table's members are read.
  said=$(cppcheck --enable=warning,style,performance,portability --std=c++20 \
    --template='{file}:{line}: {severity}: {message} [{id}]' \
    --inline-suppr --quiet -I src --library=googletest --library=posix --library=windows \
    --suppress=missingIncludeSystem --suppress=unusedStructMember:tests/line_test.cpp \
    $(echo "$sources" | grep -v '\.h$') 2>&1) || { echo "$said"; exit 1; }
  if echo "$said" | grep -E ': (error|warning|style|performance|portability): '; then
    exit 1
  fi
  ;;
*)
  echo "usage: lint.sh format | tidy BUILD_DIR | cppcheck" >&2
  exit 2
  ;;
esac
