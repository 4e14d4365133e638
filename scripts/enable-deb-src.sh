#!/usr/bin/env bash
# Makes Debian's source packages reachable for `apt-get source`: when no
# deb-src entry exists yet, adds one in a file of its own that mirrors the
# machine's binary package entries, then refreshes the package lists.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

has_deb_src() {
  grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null && return 0
  grep -qsE '^[[:space:]]*Types:.*deb-src' /etc/apt/sources.list.d/*.sources 2>/dev/null && return 0
  return 1
}

if ! has_deb_src; then
  target=/etc/apt/sources.list.d/qel-deb-src.sources
  entries=""
  # deb822 files: the same stanzas with deb-src as their type.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    entries+=$(sed -E 's/^([[:space:]]*Types:).*/\1 deb-src/' "$f")$'\n\n'
  done
  # One-line entries become one deb822 stanza each.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    while read -r kind rest; do
      [ "$kind" = "deb" ] || continue
      options=""
      if [[ "$rest" == \[* ]]; then
        options=${rest%%]*}
        options=${options#[}
        rest=${rest#*] }
      fi
      read -r uri suite components <<<"$rest"
      entries+="Types: deb-src"$'\n'"URIs: $uri"$'\n'"Suites: $suite"$'\n'"Components: $components"$'\n'
      signed=$(sed -nE 's/.*signed-by=([^ ]+).*/\1/p' <<<"$options")
      [ -n "$signed" ] && entries+="Signed-By: $signed"$'\n'
      entries+=$'\n'
    done <"$f"
  done
  if [ -z "$entries" ]; then
    echo "no Debian package sources found to mirror as deb-src" >&2
    exit 1
  fi
  printf '%s' "$entries" | $SUDO tee "$target" >/dev/null
  $SUDO apt-get update -qq
fi
