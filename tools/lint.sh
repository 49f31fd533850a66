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
scripts() { # EXTENSION SHEBANG-PATTERN
  git ls-files --cached --others --exclude-standard | while IFS= read -r file; do
    [ -f "$file" ] || continue # deleted in the working tree
    case $file in
    *."$1") printf '%s\0' "$file" ;;
    *) head -n 1 "$file" | grep -Eq "^#!($2)" && printf '%s\0' "$file" ;;
    esac
  done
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
