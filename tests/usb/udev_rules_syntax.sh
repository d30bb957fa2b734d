#!/usr/bin/env bash
# The udev rules parse: `udevadm verify` where udev has it (systemd 254 and
# later), else the shape of every line, checked here. Usage: udev_rules_syntax.sh DIR
set -euo pipefail
dir=$1
if command -v udevadm > /dev/null && udevadm verify --help > /dev/null 2>&1; then
  udevadm verify "$dir"/*.rules
  exit 0
fi
key='(ACTION|SUBSYSTEM|ENV\{[A-Z0-9_]+\}|MODE|GROUP|TAG|GOTO|LABEL|DRIVER|ATTR\{[a-zA-Z0-9_]+\})'
pair="$key(==|!=|=|\\+=) *\"[^\"]*\""
status=0
for f in "$dir"/*.rules; do
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    [[ -z "$line" || "$line" =~ ^# ]] && continue
    if ! [[ "$line" =~ ^$pair(,\ *$pair)*$ ]]; then
      echo "$f:$n: not a rule: $line"
      status=1
    fi
  done < "$f"
  # Every GOTO lands on a LABEL of the same file.
  for target in $(grep -o 'GOTO="[^"]*"' "$f" | cut -d'"' -f2 | sort -u); do
    grep -q "LABEL=\"$target\"" "$f" || { echo "$f: GOTO $target has no LABEL"; status=1; }
  done
  # A property is removed by an empty value, never set to 0.
  if grep -nE 'ENV\{(ID_GPHOTO2|GPHOTO2_DRIVER|ID_MEDIA_PLAYER|ID_MTP_DEVICE)\}="[^"]+"' "$f"; then
    echo "$f: sets a mounter's property instead of removing it"
    status=1
  fi
done
exit $status
