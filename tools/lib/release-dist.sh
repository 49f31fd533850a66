#!/bin/sh
# The release's folder, DIST, for tools/release.sh. It is replaced whole, so it may only be new,
# empty, or an earlier release's: nothing in it but a release's SHA256SUMS and every release
# file that it names, each a file. Anything else is someone's, and the release stops before any
# work rather than delete it.
#
#   release-dist.sh check DIST
#     Exits 0 if DIST may be replaced; else says which files are in the way, or which of those
#     SHA256SUMS names are missing, and exits 2.
#   release-dist.sh publish SOURCE_TARBALL BUILT DIST
#     Adds the source tarball to BUILT, the files the release built, and checks that they are
#     the files the committed README.md's table lists, no more and no fewer; writes
#     SHA256SUMS for them; then, DIST checked again, deletes the earlier release in it, file by
#     file, and puts BUILT in its place. Exits 1 if the files are not the README's, 2 if DIST
#     may not be replaced.
# Run from a clone.
set -eu

say() {
  echo "release.sh: $*" >&2
}

# A line of a release's SHA256SUMS: a hash, two spaces (sha256sum's text mode) and a name of a
# shape of the README's table, whatever the version. A name merely like one, such as
# tarvelin-notes.txt, or a path into a folder, is someone else's.
version='[0-9]+(\.[0-9]+)*'
names="tarvelin_${version}_[a-z0-9]+\.deb|tarvelin-${version}(-linux-[a-z0-9_]+)?\.tar\.gz"
sums_line="[0-9a-f]{64}  ($names|TARVELIN-${version}-win(32|64)\.zip)"

# The names of the files that DIST/SHA256SUMS lists, one a line, when it is a release's: a file,
# not a link to one, that has no line but a release's. Else none: it is someone's list, and the
# files it names are not known to be a release's.
released() {
  [ -f "$1/SHA256SUMS" ] && [ ! -L "$1/SHA256SUMS" ] || return 0
  ! LC_ALL=C grep -Evxq -- "$sums_line" "$1/SHA256SUMS" || return 0
  LC_ALL=C sed -nE "s/^$sums_line\$/\1/p" "$1/SHA256SUMS"
}

newline='
'
# Whether the name $1 is one of $2, one a line: a name with a line break is none, though grep
# would take each of its lines for a name.
is_listed() {
  case $1 in *"$newline"*) return 1 ;; esac
  printf '%s\n' "$2" | grep -Fqx -- "$1"
}

# The names $1, one a line, as a list: a, b, c
listing() {
  printf '%s\n' "$1" | sed '$!s/$/,/' | paste -sd ' ' -
}

check() { # DIST
  if [ -e "$1" ] && [ ! -d "$1" ]; then
    say "$1 is not a folder; give an empty or new folder, or an earlier release's"
    return 2
  fi
  [ -d "$1" ] || return 0
  listed=$(released "$1")
  in_the_way=$(cd "$1" && for name in * .[!.]* ..?*; do
    [ -e "$name" ] || [ -L "$name" ] || continue # a pattern that matched nothing
    [ "$name" = SHA256SUMS ] && [ -n "$listed" ] && continue
    if [ -L "$name" ] || [ ! -f "$name" ] || ! is_listed "$name" "$listed"; then
      printf '%s\n' "$name" | paste -sd '?' - # a line break shown as ls shows it
    fi
  done)
  if [ -n "$in_the_way" ]; then
    say "$1 holds files of no release, which replacing it would delete:" \
      "$(listing "$in_the_way")." \
      "Give an empty or new folder, or an earlier release's"
    return 2
  fi
  # An earlier release holds every file its SHA256SUMS names; a folder that holds some is
  # someone's, such as the downloads of one who took only what they use.
  gone=$(printf '%s\n' "$listed" | while IFS= read -r name; do
    [ -z "$name" ] || [ -e "$1/$name" ] || echo "$name"
  done)
  if [ -n "$gone" ]; then
    say "$1 is not an earlier release's folder: its SHA256SUMS names" \
      "$(listing "$gone"), which it does not hold." \
      "Give an empty or new folder, or an earlier release's"
    return 2
  fi
}

# The file names of the committed README.md's table of release files, one a line, sorted.
readme_files() {
  # shellcheck disable=SC2016 # the backquotes are Markdown's
  git show HEAD:README.md | sed -n 's/^| `\(\(tarvelin\|TARVELIN\)[-_][^`]*\)` |.*/\1/p' |
    LC_ALL=C sort
}

publish() { # SOURCE_TARBALL BUILT DIST
  built=$2 dist=$3
  cp "$1" "$built/"
  expected=$(readme_files)
  got=$(cd "$built" && LC_ALL=C ls -A)
  if [ "$got" != "$expected" ]; then
    say "the release's files are not those README.md lists:"
    printf '%s\n' "$expected" >"$built.expected"
    printf '%s\n' "$got" | diff -U 0 --label README.md --label built "$built.expected" - |
      sed -n 's/^[-+][^-+]/  &/p' >&2 || true
    rm -f "$built.expected"
    return 1
  fi
  (cd "$built" && LC_ALL=C sha256sum -- * >SHA256SUMS)
  check "$dist"
  if [ -f "$dist/SHA256SUMS" ]; then
    released "$dist" | while IFS= read -r name; do
      rm -f -- "$dist/$name"
    done
    rm -- "$dist/SHA256SUMS"
  fi
  [ ! -d "$dist" ] || rmdir -- "$dist"
  mkdir -p -- "$(dirname "$dist")"
  mv -- "$built" "$dist"
}

case ${1:-}/$# in
check/2) check "$2" ;;
publish/4) publish "$2" "$3" "$4" ;;
*)
  echo "usage: release-dist.sh check DIST | publish SOURCE_TARBALL BUILT DIST" >&2
  exit 2
  ;;
esac
