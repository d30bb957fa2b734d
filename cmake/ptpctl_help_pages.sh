#!/usr/bin/env bash
# Turns the built ptpctl's own --help, and each command's, into its man page
# and its bash completion, so that neither can disagree with the program.
#   cmake/ptpctl_help_pages.sh PTPCTL MAN_OUTPUT COMPLETION_OUTPUT
# Runs help2man when present; without it, only the completion is written.
set -euo pipefail
ptpctl=$1 man=$2 completion=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No camera is reached for --help; nothing of the user's is touched.
export HOME=$work PTPCLASS_LOCK_DIR=$work

"$ptpctl" --help >"$work/help"
# The lines of one section ("Options:", "Subcommands:") of a help text.
section() { awk -v s="$1" '$0 == s {on = 1; next} on && /^[^ ]/ {exit} on' "$2"; }
# The option names of a help text: "-c,--camera TEXT ..." gives -c --camera.
options() { section "Options:" "$1" | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | tr '\n' ' '; }
commands=$(section "Subcommands:" "$work/help" | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
for c in $commands; do
  "$ptpctl" "$c" --help >"$work/help-$c"
done

# ---- bash completion
{
  echo "# bash completion for ptpctl, generated from its --help; do not edit."
  echo "_ptpctl_commands='$(echo $commands)'"
  echo "_ptpctl_global='$(options "$work/help")'"
  echo '_ptpctl_command_options() {'
  echo '  case $1 in'
  for c in $commands; do
    echo "    $c) echo '$(options "$work/help-$c")' ;;"
  done
  echo '  esac'
  echo '}'
  cat <<'SCRIPT'
_ptpctl() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local command="" virtual="" word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      --virtual) virtual=--virtual ;;
      -*) ;;
      *) [ -z "$command" ] && [[ " $_ptpctl_commands " == *" $word "* ]] && command=$word ;;
    esac
  done
  case $prev in
    -c|--camera)
      # The cameras as ptpctl lists them now, by index, and "all".
      local indexes
      indexes=$("${COMP_WORDS[0]}" $virtual --wait 0 list 2>/dev/null | awk '$1 ~ /^[0-9]+$/ {print $1}')
      mapfile -t COMPREPLY < <(compgen -W "all $indexes" -- "$cur")
      return ;;
    -o|--output|--trace|--virtual-storage|--library-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_ptpctl_global $(_ptpctl_command_options "$command")" -- "$cur")
  elif [ -z "$command" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$_ptpctl_commands" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _ptpctl ptpctl
SCRIPT
} >"$completion.tmp"
mv "$completion.tmp" "$completion"

# ---- man page
command -v help2man >/dev/null || { echo "help2man not found: no man page" >&2; exit 0; }
# roff: backslashes escaped, no line read as a request.
roff() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"; }
{
  echo "[COMMANDS]"
  for c in $commands; do
    echo ".SS \"ptpctl $c\""
    echo ".nf"
    roff <"$work/help-$c"
    echo ".fi"
  done
  echo "[SEE ALSO]"
  echo "The guide to every command: /usr/share/doc/ptpctl/ptpctl.md, or docs/ptpctl.md in the sources."
} >"$work/commands.h2m"
help2man --no-info --section=1 --name="control digital still cameras over PTP" \
  --include="$work/commands.h2m" --output="$man.tmp" "$ptpctl"
mv "$man.tmp" "$man"
