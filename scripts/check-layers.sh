#!/usr/bin/env bash
# Checks that the layers run one way: a file of src/LAYER/ or a public header
# may include headers of its own layer and of the layers below it, never of
# a layer above. Prints each include that breaks the order and fails.
#   scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The layers, lowest first: the one place the order is written down
# (docs/internals.md explains it). Every folder of src/ has its place;
# "runtime" is the host's interface (finiquito/runtime.hpp), which the store
# and every layer above report their messages and waits through.
layers=(i18n records runtime store services procedure lookups policies run app web cli)

# The layer of each public header of include/finiquito/.
declare -A public=(
  [characters.hpp]=records [day_number.hpp]=records [decimal.hpp]=records
  [error.hpp]=records [records.hpp]=records [table_info.hpp]=records
  [text.hpp]=records [version.h]=records [export.h]=records
  [runtime.hpp]=runtime
  [data_library.hpp]=services [module_globals.hpp]=services
  [settlement.hpp]=run
  [finiquito.h]=app
)

declare -A rank=()
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

# The layer of an included header ("folder/name"), or "" when it has none.
layerOf() {
  local folder=${1%%/*} name=${1#*/}
  if [ "$folder" = finiquito ]; then
    echo "${public[$name]:-}"
  elif [ -n "${rank[$folder]:-}" ]; then
    echo "$folder"
  fi
}

check() {  # file, its layer
  local file=$1 own=$2 line header target
  while IFS= read -r line; do
    header=${line#*\"}
    header=${header%%\"*}
    # A header named without a folder is the including file's neighbour.
    if [[ $header != */* ]]; then target=$own; else target=$(layerOf "$header"); fi
    if [ -z "$target" ]; then
      fail "$file: includes \"$header\", which has no layer (add its folder or public header to scripts/check-layers.sh)"
    elif [ "${rank[$target]}" -gt "${rank[$own]}" ]; then
      fail "$file: $own includes \"$header\" of $target, a layer above it"
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
}

for dir in src/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]:-}" ]; then
    fail "src/$folder/ has no place in the order of the layers (scripts/check-layers.sh)"
    continue
  fi
  while IFS= read -r -d '' file; do check "$file" "$folder"; done \
    < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0)
done
for file in include/finiquito/*; do
  name=$(basename "$file")
  if [ -z "${public[$name]:-}" ]; then
    fail "$file: public header without a layer (add it to scripts/check-layers.sh)"
    continue
  fi
  check "$file" "${public[$name]}"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the order of the layers: ${layers[*]}" >&2
  exit 1
fi
echo "layers in order: ${layers[*]}"
