#!/usr/bin/env bash
# Keeps the tools' command lines written in the docs working. Every line of a fenced ```sh block
# in the given Markdown files is a command: one that starts with a tool's name is run with the
# built tool, in an empty scratch folder, and must have its arguments accepted: the tool does not
# print its "usage:" line, which every tool prints on standard error for arguments it refuses. A
# file it then fails to find is not a fault here. Other lines must start with one of the few
# commands the docs name besides the tools (bash, cmake, ctest, cd), so a tool renamed or gone
# fails too.
#
#   check_doc_commands.sh [--expect-refused] --tool <name>=<path> ... -- <file.md> ...
#
# --expect-refused turns the check round: every tool line must be refused (the check's own test).
set -uo pipefail

expect_refused=0
declare -A tools=()
while [ $# -gt 0 ]; do
  case "$1" in
    --expect-refused) expect_refused=1 ;;
    --tool) shift; tools["${1%%=*}"]="${1#*=}" ;;
    --) shift; break ;;
    *) echo "check_doc_commands: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if [ $# -eq 0 ] || [ ${#tools[@]} -eq 0 ]; then
  echo "usage: check_doc_commands.sh [--expect-refused] --tool <name>=<path> ... -- <file.md> ..." >&2
  exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The tools that draw run offscreen and play into nothing.
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# A tool that ends in error on a missing file may leave allocations behind: not this check's fault.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

failures=0 checked=0 n=0
fail() {
  echo "FAIL $1" >&2
  failures=$((failures + 1))
}

for doc in "$@"; do
  if [ ! -r "$doc" ]; then
    fail "$doc: cannot be read"
    continue
  fi
  in_sh=0 lineno=0
  while IFS= read -r line || [ -n "$line" ]; do
    lineno=$((lineno + 1))
    if [ $in_sh -eq 0 ]; then
      [[ "$line" =~ ^[[:space:]]*\`\`\`sh[[:space:]]*$ ]] && in_sh=1
      continue
    fi
    if [[ "$line" =~ ^[[:space:]]*\`\`\` ]]; then
      in_sh=0
      continue
    fi
    # Blank lines and comments.
    [[ "$line" =~ ^[[:space:]]*(#.*)?$ ]] && continue
    where="$doc:$lineno: $line"
    # The words as the shell would split them (quotes honoured, nothing expanded).
    words=()
    if ! readarray -d '' words < <(printf '%s\n' "$line" | xargs printf '%s\0' 2>/dev/null) || [ ${#words[@]} -eq 0 ]; then
      fail "$where: cannot be split into words"
      continue
    fi
    name=${words[0]}
    if [ -z "${tools[$name]+set}" ]; then
      case "$name" in
        bash | cmake | ctest | cd) ;;
        *) fail "$where: $name is neither a tool the build makes nor a command the docs may name" ;;
      esac
      continue
    fi
    n=$((n + 1))
    checked=$((checked + 1))
    run="$scratch/$n"
    mkdir -p "$run"
    status=0
    (cd "$run" && timeout 60 "${tools[$name]}" "${words[@]:1}") >"$run.out" 2>"$run.err" </dev/null || status=$?
    if [ $status -eq 124 ]; then
      fail "$where: did not end within 60 s"
      continue
    fi
    refused=0
    if grep -q '^ *usage:' "$run.err"; then refused=1; fi
    if [ $expect_refused -eq 0 ] && [ $refused -eq 1 ]; then
      fail "$where: the tool refused its arguments (status $status): $(head -c 400 "$run.err" | tr '\n' ' ')"
    elif [ $expect_refused -eq 1 ] && [ $refused -eq 0 ]; then
      fail "$where: the tool took arguments it should refuse (status $status)"
    fi
  done <"$doc"
done

if [ $checked -eq 0 ]; then
  echo "check_doc_commands: no tool command found in $*" >&2
  exit 1
fi
if [ $failures -gt 0 ]; then
  echo "check_doc_commands: $failures of the lines failed ($checked tool commands run)" >&2
  exit 1
fi
echo "check_doc_commands: $checked tool commands $([ $expect_refused -eq 1 ] && echo refused || echo accepted)"
