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
  # GoogleTest's TEST_P hides where the case table's members are read.
  cppcheck --enable=warning,style,performance,portability --std=c++20 --error-exitcode=1 \
    --inline-suppr --quiet -I src --library=googletest --library=posix --library=windows \
    --suppress=missingIncludeSystem --suppress=unusedStructMember:tests/line_test.cpp \
    $(echo "$sources" | grep -v '\.h$')
  ;;
*)
  echo "usage: lint.sh format | tidy BUILD_DIR | cppcheck" >&2
  exit 2
  ;;
esac
