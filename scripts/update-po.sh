#!/usr/bin/env bash
# Gathers the texts marked for translation (tr, trf, trn, trnf, N_) into
# po/finiquito.pot and merges them into each po/LANG.po, where a translator
# fills in what is new. The build compiles the .po files (msgfmt --check
# compares the {} placeholders of each translation with its English text).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.hpp' | sort)
xgettext --from-code=UTF-8 --language=C++ --package-name=finiquito --sort-by-file --no-wrap \
  --keyword=tr --keyword=trf --keyword=trn:1,2 --keyword=trnf:1,2 --keyword=N_ \
  --flag=trf:1:python-brace-format --flag=trnf:1:python-brace-format --flag=trnf:2:python-brace-format \
  --add-comments=TRANSLATORS: -o po/finiquito.pot "${sources[@]}"
# Texts with {} placeholders are fmt formats: flagged so that msgfmt --check
# refuses a translation whose placeholders differ.
awk 'BEGIN { RS = ""; ORS = "\n\n" }
     /\nmsgid "[^\n]*\{/ && !/#, / { sub(/\nmsgid /, "\n#, python-brace-format\nmsgid ") } { print }' \
  po/finiquito.pot > po/finiquito.pot.new
mv po/finiquito.pot.new po/finiquito.pot
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-fuzzy-matching --no-wrap "$po" po/finiquito.pot
  msgattrib --no-obsolete --no-wrap -o "$po" "$po"
done
