# Bash completion of finiquito: the commands, each command's options, the
# tables of import and export, and files for the rest.
# Installed as share/bash-completion/completions/finiquito.

_finiquito() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="init demo check settle explain compare provision import export gen copy worker history approve reopen verify serve help"
  local tables="EMP LQE LQD TNM CNM CTB VSY VLD PCE HSL CES VAC APE APT AHE MSP EBE OGR ESE CMP CAD TAG TIM TAB_C VARCPT PAGOS FACTOR VSV VRBSYS CNDPRD CONCEPTO EMPRESA MOTIVO AJUSTES"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version --lang" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]} options=""
  case $command in
    init) options="--starter --as-of" ;;
    check) options="--json" ;;
    settle) options="--global --employee --date --json --csv --html --pdf --quiet --dry-run --jobs --stop-on-error --user --record-explain" ;;
    worker) options="--run" ;;
    explain) options="--employee --date --json --html" ;;
    compare) options="--employee --date --reason --json" ;;
    provision) options="--as-of --reason --json --csv --html --quiet" ;;
    import) options="--replace --update --delimiter --encoding --date-format --decimal-comma" ;;
    export) options="--dates" ;;
    gen) options="--employees --seed" ;;
    history) options="--employee --json" ;;
    approve) options="--global --employee --date --run --by --user --html --pdf" ;;
    reopen) options="--employee --date --reason --by --user" ;;
    verify) options="--employee --json" ;;
    serve) options="--port --bind --read-only --tls-cert --tls-key --token-file --user --lang" ;;
    help)
      ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      return
      ;;
  esac
  # The value of an option.
  case $prev in
    --html | --pdf | --tls-cert | --tls-key | --token-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --lang) COMPREPLY=($(compgen -W "es en" -- "$cur")); return ;;
    --delimiter) COMPREPLY=($(compgen -W "tab , ';'" -- "$cur")); return ;;
    --encoding) COMPREPLY=($(compgen -W "UTF-8 Windows-1252 ISO-8859-1" -- "$cur")); return ;;
    --date-format) COMPREPLY=($(compgen -W "iso dd/mm/yyyy" -- "$cur")); return ;;
    --employee | --date | --as-of | --reason | --employees | --seed | --user | --by | --run | --port | --bind) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  # The positionals: the database, then the table (import, export), then the file (import).
  local i positional=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --employee | --date | --as-of | --reason | --employees | --seed | --html | --pdf | --lang | --delimiter | \
        --encoding | --date-format | --user | --by | --run | --port | --bind | --tls-cert | --tls-key | --token-file) ((i++)) ;;
      -*) ;;
      *) ((positional++)) ;;
    esac
  done
  if ((positional == 1)) && [[ $command == import || $command == export ]]; then
    COMPREPLY=($(compgen -W "$tables" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -o filenames -F _finiquito finiquito
