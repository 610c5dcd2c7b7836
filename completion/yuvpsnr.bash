# bash completion of yuvpsnr, installed as
# share/bash-completion/completions/yuvpsnr (loaded on demand by the
# bash-completion package) or sourced by hand. It uses no helper of the
# bash-completion package, so it also works in a plain bash.

_yuvpsnr_options='--size --pix-fmt --peak --skip --stages --frames --stream --fps --label
--ssim --metrics --ctc --vmaf-model --threads --quiet --json --csv --plot-frames --bd-rate --help
--version'
# The BD-rate line's own, once --bd-rate is among the words.
_yuvpsnr_bd_options='--bd-rate --bd-method --bd-psnr --bd-metric --bd-names --json --plot
--plot-metric --help --version'
# The metrics --metrics adds, as the tool's metric table names them.
_yuvpsnr_metrics='ssim ssim-gauss ms-ssim psnr-hvs ciede2000 vmaf vmaf-neg vmaf-4k cambi'
_yuvpsnr_pix_fmts='gray gray10le gray12le gray16le
yuv420p yuv420p10le yuv420p12le yuv420p16le
yuv422p yuv422p10le yuv422p12le yuv422p16le
yuv444p yuv444p10le yuv444p12le yuv444p16le'

# COMPREPLY from compgen, one reply a line, so that file names keep their
# blanks.
_yuvpsnr_reply() {
  mapfile -t COMPREPLY < <(compgen "$@")
}

# File names, directories marked as such.
_yuvpsnr_files() {
  compopt -o filenames 2>/dev/null
  _yuvpsnr_reply -f -- "$1"
}

# Sets COMPREPLY to the values of option $1 that begin with $2; returns 1 for
# an option that takes no value.
_yuvpsnr_values() {
  local option=$1 cur=$2
  case $option in
    --pix-fmt) _yuvpsnr_reply -W "$_yuvpsnr_pix_fmts" -- "$cur" ;;
    --peak) _yuvpsnr_reply -W 'max scaled' -- "$cur" ;;
    --metrics) _yuvpsnr_reply -W "$_yuvpsnr_metrics" -- "$cur" ;;
    --ctc) _yuvpsnr_reply -W aom -- "$cur" ;;
    --bd-method) _yuvpsnr_reply -W 'pchip cubic' -- "$cur" ;;
    --bd-psnr) _yuvpsnr_reply -W 'mean global' -- "$cur" ;;
    # CAMBI is lower where quality is higher: no BD row.
    --bd-metric) _yuvpsnr_reply -W "${_yuvpsnr_metrics/ cambi/}" -- "$cur" ;;
    --stream | --json | --csv | --plot | --plot-frames | --vmaf-model)
      _yuvpsnr_files "$cur"
      ;;
    # Numbers and text: nothing to offer.
    --size | --skip | --stages | --frames | --fps | --label | --bd-names | --plot-metric)
      COMPREPLY=()
      ;;
    *) return 1 ;;
  esac
  return 0
}

_yuvpsnr() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # The classic command line (first argument a number, the width): positions
  # and files. Anything else chooses the long-option line.
  local first=${COMP_WORDS[1]}
  if ((COMP_CWORD > 1)) && [[ $first =~ ^[[:space:]]*[+-]?[0-9] ]]; then
    if [[ $cur == -* ]]; then
      _yuvpsnr_reply -W '-r' -- "$cur"
    else
      _yuvpsnr_files "$cur"
    fi
    return 0
  fi

  local i options=$_yuvpsnr_options
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == --bd-rate ]] && options=$_yuvpsnr_bd_options
  done

  # After a lone "--" only file names follow.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      _yuvpsnr_files "$cur"
      return 0
    fi
  done

  # --name=value: bash splits it at "=" when "=" is in COMP_WORDBREAKS (the
  # default), so the words are "--name", "=", "value"; otherwise it is one word.
  if [[ $cur == = ]] && [[ $prev == --* ]]; then
    _yuvpsnr_values "$prev" "" && return 0
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    _yuvpsnr_values "${COMP_WORDS[COMP_CWORD - 2]}" "$cur" && return 0
  elif [[ $cur == --*=* ]]; then
    local option=${cur%%=*}
    if _yuvpsnr_values "$option" "${cur#*=}"; then
      COMPREPLY=("${COMPREPLY[@]/#/$option=}")
      return 0
    fi
  elif [[ $prev == --* ]]; then
    _yuvpsnr_values "$prev" "$cur" && return 0
  fi

  if [[ $cur == -* ]]; then
    _yuvpsnr_reply -W "$options" -- "$cur"
  else
    _yuvpsnr_files "$cur"
  fi
  return 0
}

complete -F _yuvpsnr yuvpsnr
