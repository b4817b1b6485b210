#!/usr/bin/env bash
# The bash completion of veska_cli, sourced into bash and called as bash calls
# it (COMP_WORDS, COMP_CWORD, COMP_LINE, COMP_POINT), against the built
# veska_cli and a simulated tracker: sub-commands, options of a sub-command,
# device ids from `veska_cli ports`, file names. Runs once in plain bash and
# once with Debian's bash-completion loaded, whose _init_completion takes over.
#   completion_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src="$1"
build="$2"
script="$src/data/linux/veska_cli.bash-completion"
cli="$build/stage/bin/veska_cli"
sim="$build/stage/bin/veska_devsim"
framework=/usr/share/bash-completion/bash_completion
[ -f "$framework" ] || { echo "missing $framework (Debian package bash-completion)"; exit 1; }
[ -x "$cli" ] && [ -x "$sim" ] || { echo "missing $cli or $sim (build them first)"; exit 1; }

work="$(mktemp -d)"
export VESKA_SIM_DIR="$work/sim" VESKA_TIME_SCALE=0.05 XDG_DATA_HOME="$work/data"
"$sim" --fs "$work/fs" >"$work/sim.out" 2>&1 &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$work"' EXIT
id=""
for _ in $(seq 100); do
  id=$(sed -n 's/^\(RA14Z-SIM-[0-9]*\) tty=.*/\1/p' "$work/sim.out" | head -1)
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || { cat "$work/sim.out"; echo "FAIL: veska_devsim did not start"; exit 1; }
mkdir -p "$work/files"
touch "$work/files/values.lua" "$work/files/with space.lua"

# One completion in a fresh bash: prints COMPREPLY one per line, sorted.
complete_in() {
  local mode="$1"
  shift
  bash --norc --noprofile -c '
    mode="$1"; framework="$2"; script="$3"; shift 3
    if [ "$mode" = framework ]; then
      BASH_COMPLETION_USER_DIR=/nonexistent . "$framework" || exit 3
    fi
    . "$script" || exit 3
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _veska_cli veska_cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$mode" "$framework" "$script" "$@"
}

fails=0
# check MODE WANTED WORDS...: WANTED is "=a,b" for exactly these (comma
# separated), else blank-separated words that must be offered, "!w" not offered.
check() {
  local mode="$1" want="$2"
  shift 2
  local got
  got=$(complete_in "$mode" "$@" | grep -v '^$')
  local shown="${*:2}"
  if [[ "$want" == "="* ]]; then
    local exact
    exact=$(printf '%s\n' "${want#=}" | tr ',' '\n' | grep -v '^$' | sort)
    [ "$got" = "$exact" ] || { echo "FAIL [$mode] veska_cli $shown<TAB>: got [$(echo $got)], want exactly [${want#=}]"; fails=$((fails + 1)); }
    return
  fi
  local w
  for w in $want; do
    if [[ "$w" == "!"* ]]; then
      printf '%s\n' "$got" | grep -qxF -- "${w#!}" && { echo "FAIL [$mode] veska_cli $shown<TAB>: offers ${w#!}"; fails=$((fails + 1)); }
    else
      printf '%s\n' "$got" | grep -qxF -- "$w" || { echo "FAIL [$mode] veska_cli $shown<TAB>: lacks $w (got [$(echo $got)])"; fails=$((fails + 1)); }
    fi
  done
}

for mode in plain framework; do
  # Sub-commands, not the words of the "files:" block of --help.
  check $mode "cli get help log ls mkdir parse ports put rm rmdir upload --help --version !device !program !files:" "$cli" ""
  check $mode "=log,ls" "$cli" "l"
  # Options of one sub-command, not the "-C" of "Ctrl-C" in its summary.
  check $mode "=--filter,--help,--json,--timeout" "$cli" log "-"
  check $mode "=--help,--raw,--timeout" "$cli" cli "$id" BOARD_TYPE "-"
  check $mode "=--help,--json,--tracker" "$cli" ports "--"
  # Every option the command's help lists, digits in names too.
  check $mode "--package --boot --app --map --app5 --map5 --start-addr --version" "$cli" flash "$id" "--"
  check $mode "--list --run --all --repeat --json --junit --answer" "$cli" test "$id" "--"
  # A file-taking option's value is a file, and does not count as the device.
  check $mode "=$work/files/values.lua,$work/files/with space.lua" "$cli" flash --package "$work/files/"
  check $mode "$id" "$cli" flash --package x.zip ""
  # Device ids where the command takes PORT, also after options.
  check $mode "$id !values.lua" "$cli" ls ""
  check $mode "=$id" "$cli" ls "RA14Z-S"
  check $mode "$id" "$cli" log --json ""
  check $mode "$id" "$cli" rmdir ""
  # An option's value is neither a device nor a file.
  check $mode "=" "$cli" log "$id" --filter ""
  # Local files after the device, names with a blank kept whole.
  check $mode "=$work/files/values.lua,$work/files/with space.lua" "$cli" put "$id" "$work/files/"
  check $mode "!$id" "$cli" put "$id" ""
done
if [ $fails -eq 0 ]; then
  echo "completion ok (device $id)"
else
  echo "$fails completion check(s) failed"
fi
exit $((fails > 0))
