# The bash 3.2 check of scripts/lint-scripts.sh (which says what it flags):
# prints file:line: what, with the line, for each finding, and exits 1 when
# there is any. Lines, not the grammar: comments ("#" at the start of a line
# or after white space) and here-document bodies are skipped.
FNR == 1 { heredoc = "" }
function flag(what) {
  printf "%s:%d: %s\n    %s\n", FILENAME, FNR, what, $0
  found = 1
}
{
  line = $0
  # The body of a here-document is text, not shell.
  if (heredoc != "") {
    text = line
    if (strip_tabs) sub(/^\t+/, "", text)
    if (text == heredoc) heredoc = ""
    next
  }
  # A comment: "#" at the start of a line or after white space.
  sub(/(^|[ \t])#.*$/, "", line)
  if (match(line, /(^|[^<])<<-?[ \t]*["\047]?[A-Za-z_][A-Za-z0-9_]*["\047]?/)) {
    word = substr(line, RSTART, RLENGTH)
    sub(/^[^<]/, "", word)
    strip_tabs = (word ~ /^<<-/)
    sub(/^<<-?[ \t]*/, "", word)
    gsub(/["\047]/, "", word)
    heredoc = word
  }

  # Guarded expansions are fine; anything left that expands an array is not.
  guarded = line
  gsub(/\$\{[A-Za-z_][A-Za-z0-9_]*\[[@*]\]\+"?\$\{!?[A-Za-z_][A-Za-z0-9_]*\[[@*]\][^}]*\}"?\}/, "", guarded)
  if (guarded ~ /\$\{!?[A-Za-z_][A-Za-z0-9_]*\[[@*]\]/)
    flag("array expansion without the ${name[@]+\"${name[@]}\"} guard (unbound when empty under set -u before bash 4.4)")

  if (line ~ /(^|[^A-Za-z0-9_-])(declare|local|typeset|readonly)[ \t]+-[A-Za-z]*[Anlug]/)
    flag("declare/local -A, -n, -l, -u or -g (bash 4)")
  if (line ~ /(^|[^A-Za-z0-9_-])(mapfile|readarray)([^A-Za-z0-9_-]|$)/)
    flag("mapfile/readarray (bash 4)")
  if (line ~ /\$\{[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?(\^|,)/)
    flag("case modification ${x,,} / ${x^^} (bash 4)")
  if (line ~ /\$\{[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?@[QEPAaKkUuL]\}/)
    flag("${x@Q} transformation (bash 4.4)")
  if (line ~ /\$\{[A-Za-z_][A-Za-z0-9_]*\[[ \t]*-/ || line ~ /(^|[^A-Za-z0-9_])[A-Za-z_][A-Za-z0-9_]*\[-[0-9]+\]=/)
    flag("negative array index (bash 4.3)")
  if (line ~ /\$\{[A-Za-z_][A-Za-z0-9_]*:[^-=?+}:][^}:]*:[ \t]*-/)
    flag("negative substring length (bash 4.2)")
  if (line ~ /&>>/)
    flag("&>> (bash 4)")
  if (line ~ /\|&/)
    flag("|& (bash 4)")
  if (line ~ /(^|[;&|( \t])coproc([ \t]|$)/)
    flag("coproc (bash 4)")
  if (line ~ /(^|[^$A-Za-z0-9_])\{[A-Za-z_][A-Za-z0-9_]*\}[ \t]*[<>]/)
    flag("{fd}> redirection (bash 4.1)")
  if (line ~ /(^|[^A-Za-z0-9_-])wait[ \t]+(-[A-Za-z]*[nfp])/)
    flag("wait -n/-f/-p (bash 4.3)")
  if (line ~ /(\[\[?|test)[ \t]+-[vR][ \t]/)
    flag("-v / -R test (bash 4.2)")
  if (line ~ /(^|[^A-Za-z0-9_-])read[ \t][^|;]*-t[ \t]*[0-9]*\.[0-9]/)
    flag("fractional read -t (bash 4)")
  if (line ~ /;;&/ || line ~ /(^|[^;]);&/)
    flag(";& / ;;& in case (bash 4)")
  if (line ~ /\{[0-9]+\.\.[0-9]+\.\./ || line ~ /\{-?0[0-9]+\.\./)
    flag("brace range with a step or zero padding (bash 4)")
  if (line ~ /%\([^)]*\)T/)
    flag("printf %(...)T (bash 4.2)")
  if (line ~ /(EPOCHSECONDS|EPOCHREALTIME|BASHPID|BASH_ARGV0|SRANDOM|BASH_COMPAT|READLINE_LINE)/)
    flag("variable added in bash 4 or later")
  if (line ~ /shopt[ \t].*(globstar|lastpipe|autocd|checkjobs|compat4|direxpand|dirspell|globasciiranges|inherit_errexit|localvar_inherit|localvar_unset|assoc_expand_once|patsub_replacement|noexpand_translation|varredir_close)/)
    flag("shell option added in bash 4 or later")
}
END { exit found }
