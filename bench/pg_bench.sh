#!/usr/bin/env bash
# The figures of a run on a PostgreSQL server against the same run on a
# file: generates each payroll into a file, copies it to a throwaway cluster
# (scripts/pg-cluster.sh), settles the file and the server's copy with the
# same build, and counts what the run asked of the server
# (pg_stat_statements).
#
#   [JOBS="1 2 4 8"] bench/pg_bench.sh [BUILD_DIR] [EMPLOYEES ...]
#                                   default: build 1000 10000 100000
#
# Prints one line per size: µs per employee on each store, their ratio, and
# the statements and round trips per employee on the server (a statement
# sent with another in one request, as a unit's release with the next
# unit's beginning, is no round trip of its own). With JOBS="1 2 4 8" it then
# settles a fresh copy of each payroll with settle --jobs N for each N, and
# prints the time, µs per employee and the speed-up over one job.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
if ((${#sizes[@]} == 0)); then sizes=(1000 10000 100000); fi
bin=/usr/lib/postgresql/15/bin
finiquito=$build/finiquito
cluster=$(FINIQUITO_PG_OPTIONS="-c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track=all \
  -c shared_buffers=256MB" bash scripts/pg-cluster.sh start)
work=$(mktemp -d /var/tmp/fq-pg-bench.XXXXXX)
trap 'bash scripts/pg-cluster.sh stop "$cluster"; rm -rf "$work"' EXIT
psql() { "$bin/psql" -h "$cluster" -U postgres -qAt "$@"; }
now() { date +%s.%N; }
echo "machine: $(nproc) logical CPUs; build: $build ($(grep -m1 CMAKE_BUILD_TYPE "$build/CMakeCache.txt" | cut -d= -f2))"
printf '%10s %12s %12s %8s %12s %12s %10s\n' employees "file µs/emp" "server µs/emp" ratio "stmts/emp" "trips/emp" "copy s"
for n in "${sizes[@]}"; do
  file=$work/g$n.db
  "$finiquito" gen "$file" --employees "$n" --seed 1 2>/dev/null
  psql -d postgres -c "CREATE DATABASE g$n"
  psql -d "g$n" -c "CREATE EXTENSION pg_stat_statements"
  uri="postgresql:///g$n?host=$cluster&user=postgres"
  t0=$(now)
  "$finiquito" copy "$file" "$uri" 2>/dev/null
  t1=$(now)
  psql -d "g$n" -c "VACUUM ANALYZE" -c "SELECT pg_stat_statements_reset()" >/dev/null
  t2=$(now)
  "$finiquito" settle "$uri" --global --quiet >/dev/null 2>&1
  t3=$(now)
  calls=$(psql -d "g$n" -c "SELECT sum(calls) FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database WHERE datname = current_database())")
  riders=$(psql -d "g$n" -c "SELECT coalesce(sum(calls), 0) FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) AND (query LIKE 'RELEASE SAVEPOINT%' OR query LIKE 'SELECT last_value FROM finiquito_changes%')")
  t4=$(now)
  "$finiquito" settle "$file" --global --quiet >/dev/null 2>&1
  t5=$(now)
  awk -v n="$n" -v t="$t0 $t1 $t2 $t3 $t4 $t5" -v calls="$calls" -v riders="$riders" 'BEGIN {
    split(t, s, " "); copy = s[2] - s[1]; pg = s[4] - s[3]; sq = s[6] - s[5]
    printf "%10d %12.1f %12.1f %8.2f %12.1f %12.1f %10.1f\n", n, sq * 1e6 / n, pg * 1e6 / n, pg / sq,
      calls / n, (calls - riders) / n, copy }'
  psql -d postgres -c "DROP DATABASE g$n"
  if [ -n "${JOBS:-}" ]; then
    one=""
    for j in $JOBS; do
      psql -d postgres -c "CREATE DATABASE j$n"
      juri="postgresql:///j$n?host=$cluster&user=postgres"
      "$finiquito" copy "$file" "$juri" 2>/dev/null
      psql -d "j$n" -c "VACUUM ANALYZE"
      s0=$(now)
      "$finiquito" settle "$juri" --global --quiet --jobs "$j" >/dev/null 2>&1
      s1=$(now)
      [ -z "$one" ] && one=$(awk -v t="$s0 $s1" 'BEGIN { split(t, s, " "); print s[2] - s[1] }')
      awk -v n="$n" -v j="$j" -v t="$s0 $s1" -v one="$one" 'BEGIN {
        split(t, s, " "); d = s[2] - s[1]
        printf "%10d employees, %2d jobs: %8.2f s %10.1f µs/employee  speed-up %.2f\n", n, j, d, d * 1e6 / n, one / d }'
      psql -d postgres -c "DROP DATABASE j$n"
    done
  fi
  rm -f "$file"
done
