#!/bin/sh
# The static gates: lint.sh format | tidy BUILD_DIR | cppcheck | shellcheck | pyflakes;
# lint.sh fix applies what `format` asks for.
set -eu
cd "$(dirname "$0")/.."

usage() {
  echo "usage: lint.sh format | fix | tidy BUILD_DIR | cppcheck | shellcheck | pyflakes" >&2
  exit 2
}

# The files git knows or would add that end in .EXTENSION or start with a #! line matching
# SHEBANG-PATTERN, as NUL-separated names: a new script is linted without being named here.
# One awk reads every first line, where a head and a grep for each file cost more than the
# linter. Each name goes to it after ./, which no variable assignment starts with.
# shellcheck disable=SC2016 # awk's own $0
scripts() { # EXTENSION SHEBANG-PATTERN
  git ls-files --cached --others --exclude-standard | while IFS= read -r file; do
    [ ! -f "$file" ] || printf './%s\0' "$file" # deleted in the working tree otherwise
  done | xargs -0r awk -v extension=".$1" -v shebang="^#!($2)" '
    function found(name) { printf "%s%c", substr(name, 3), 0 }
    BEGIN {
      for (i = 1; i < ARGC; i++)
        if (substr(ARGV[i], length(ARGV[i]) - length(extension) + 1) == extension) {
          found(ARGV[i])
          ARGV[i] = "" # named so, whatever it holds
        }
    }
    FNR == 1 {
      if ($0 ~ shebang) found(FILENAME)
      nextfile
    }'
}

# The C and C++ sources, as NUL-separated names.
sources() {
  find src tests bench \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z
}

case ${1:-} in
format)
  sources | xargs -0 clang-format --dry-run --Werror
  ;;
fix)
  sources | xargs -0 clang-format -i
  ;;
tidy)
  [ $# -eq 2 ] || usage
  # Every file the build compiles for this platform, as the build compiles it.
  sed -n 's/^ *"file": "\(.*\)".*/\1/p' "$2/compile_commands.json" | sort -u | tr '\n' '\0' |
    xargs -0 clang-tidy -p "$2" --quiet
  ;;
cppcheck)
  # Findings are of severity style and above; what cppcheck says of its own analysis (newer
  # ones tell when they limit it, as severity information) is not a finding. GoogleTest's
  # TEST_P hides where the case table's members are read.
  said=$(sources | grep -zv '\.h$' |
    xargs -0 cppcheck --enable=warning,style,performance,portability --std=c++20 \
      --template='{file}:{line}: {severity}: {message} [{id}]' --inline-suppr --quiet -I src \
      --library=googletest --library=posix --library=windows --suppress=missingIncludeSystem \
      --suppress=unusedStructMember:tests/unit/line_test.cpp 2>&1) || { echo "$said"; exit 1; }
  if echo "$said" | grep -E ': (error|warning|style|performance|portability): '; then
    exit 1
  fi
  ;;
shellcheck)
  scripts sh '/bin/(ba|da)?sh|/usr/bin/env (ba|da)?sh' | xargs -0 shellcheck
  ;;
pyflakes)
  scripts py '/usr/bin/(env )?python' | xargs -0 pyflakes3
  ;;
*)
  usage
  ;;
esac
