#!/usr/bin/env bash
# Builds the library and the fuzz target with clang (libFuzzer, address and
# undefined-behaviour sanitizers) in build-fuzz/ and runs it.
#   fuzz/run.sh [libFuzzer options, e.g. -max_total_time=600]
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz
mkdir -p "$out/obj" "$out/corpus"
flags=(-std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=all -Iinclude -Isrc -Itests
       -DFINIQUITO_CLI_PATH=\"/bin/false\")
objs=()
for f in src/records/*.cpp src/services/*.cpp src/run/*.cpp src/lookups/*.cpp src/policies/*.cpp src/app/*.cpp; do
  case "$f" in *_test.cpp) continue ;; esac
  o="$out/obj/$(echo "$f" | tr / _).o"
  if [ ! -e "$o" ] || [ "$f" -nt "$o" ]; then clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$f" -o "$o"; fi
  objs+=("$o")
done
clang++ "${flags[@]}" -fsanitize=fuzzer fuzz/settle_fuzz.cpp "${objs[@]}" -o "$out/settle_fuzz" \
  -lSQLiteCpp -lsqlite3 -lfmt -lgtest -lpthread
# Each choice of the generator takes two bytes of the input: allow long inputs.
exec "$out/settle_fuzz" -max_len=1024 "$out/corpus" "$@"
