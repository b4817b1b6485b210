#!/usr/bin/env bash
# Checks a udev rules file against the rules format (udevadm verify is not in
# Debian bookworm): one rule per line, comma-separated KEY[{attr}]OP"value"
# pairs, known keys with the operators they accept, at least one match and one
# assignment per rule, octal modes, USB ids as udev writes them.
#   check_udev_rules.sh FILE
set -uo pipefail
file="$1"
fails=0
n=0
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
  [[ "$line" == *\\ ]] && { echo "$file:$n: line continuation"; fails=$((fails + 1)); continue; }
  rest="$line"
  matches=0 assigns=0
  while [ -n "$rest" ]; do
    if [[ "$rest" =~ ^[[:space:]]*([A-Z_]+)(\{[A-Za-z0-9_.*/-]+\})?(==|!=|\+=|-=|:=|=)\"([^\"]*)\"[[:space:]]*(,|$)(.*)$ ]]; then
      key="${BASH_REMATCH[1]}" attr="${BASH_REMATCH[2]}" op="${BASH_REMATCH[3]}" value="${BASH_REMATCH[4]}"
      sep="${BASH_REMATCH[5]}" rest="${BASH_REMATCH[6]}"
    else
      echo "$file:$n: cannot read a KEY OP \"value\" pair at: $rest"; fails=$((fails + 1)); break
    fi
    case "$key" in
      ACTION|DEVPATH|KERNEL|SUBSYSTEM|DRIVER|KERNELS|SUBSYSTEMS|DRIVERS|TAGS|RESULT|TEST|PROGRAM|CONST)
        kind=match ;;
      ATTR|ATTRS|SYSCTL|ENV|TAG|NAME|SYMLINK)
        kind=either ;;
      OWNER|GROUP|MODE|SECLABEL|RUN|LABEL|GOTO|IMPORT|OPTIONS|WAIT_FOR)
        kind=assign ;;
      *) echo "$file:$n: unknown key $key"; fails=$((fails + 1)); continue ;;
    esac
    case "$key" in ATTR|ATTRS|SYSCTL|ENV|SECLABEL|IMPORT|TEST|CONST)
      [ -n "$attr" ] || { echo "$file:$n: $key needs {attribute}"; fails=$((fails + 1)); } ;;
    *) [ -z "$attr" ] || [ "$key" = RUN ] || { echo "$file:$n: $key takes no {attribute}"; fails=$((fails + 1)); } ;;
    esac
    if [ "$op" = "==" ] || [ "$op" = "!=" ]; then
      [ "$kind" = assign ] && { echo "$file:$n: $key cannot be matched"; fails=$((fails + 1)); }
      matches=$((matches + 1))
    else
      [ "$kind" = match ] && { echo "$file:$n: $key cannot be assigned"; fails=$((fails + 1)); }
      assigns=$((assigns + 1))
    fi
    case "$key" in
      MODE) [[ "$value" =~ ^0?[0-7]{3}$ ]] || { echo "$file:$n: MODE $value is not octal"; fails=$((fails + 1)); } ;;
      GROUP|OWNER) [[ "$value" =~ ^[a-z_][a-z0-9_-]*$ ]] || { echo "$file:$n: $key $value"; fails=$((fails + 1)); } ;;
    esac
    if [ "$key" = ATTRS ] && [[ "$attr" =~ ^\{id(Vendor|Product)\}$ ]]; then
      [[ "$value" =~ ^[0-9a-f]{4}$ ]] || { echo "$file:$n: USB id $value is not 4 lower-case hex digits"; fails=$((fails + 1)); }
    fi
    [ -z "$sep" ] && [ -n "${rest//[[:space:]]/}" ] && { echo "$file:$n: missing comma before: $rest"; fails=$((fails + 1)); break; }
  done
  [ $matches -gt 0 ] || { echo "$file:$n: no match key"; fails=$((fails + 1)); }
  [ $assigns -gt 0 ] || { echo "$file:$n: no assignment"; fails=$((fails + 1)); }
done <"$file"
[ $fails -eq 0 ] && echo "udev rules ok: $file"
exit $((fails > 0))
