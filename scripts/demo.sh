#!/usr/bin/env bash
# Installs what is missing, builds, and settles the bundled demo payroll.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target finiquito_cli
db=build/demo.db
rm -f "$db" "$db-wal" "$db-shm" "$db.lock"
build/finiquito demo "$db"
build/finiquito settle "$db" --global --html build/demo-statements.html --pdf build/demo-statements.pdf
