#!/usr/bin/env bash
# The figures of a run on a PostgreSQL server against the same run on a
# file: generates each payroll into a file, copies it to a throwaway cluster
# (scripts/pg-cluster.sh), settles the file on one thread and fresh clones of
# the server's copy with the same build, and counts what each run asked of
# the server (pg_stat_statements).
#
#   [JOBS="1 2 4 8"] bench/pg_bench.sh [BUILD_DIR] [EMPLOYEES ...]
#                                   default: build 1000 10000 100000
#
# Prints the machine (logical CPUs, load average), then per size one line
# for the file settled on one thread (settle FILE --global --jobs 1), one for
# the server settled by one process (settle URI --global), and one per job
# count of JOBS (settle URI --global --jobs N: N worker processes): seconds,
# µs per employee, the ratio to the file's run, the speed-up over one job,
# and the statements and round trips per employee on the server (a
# statement sent with another in one request, as a unit's savepoints with
# its first write or a page's reads of every table, is no round trip of its
# own).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
if ((${#sizes[@]} == 0)); then sizes=(1000 10000 100000); fi
jobs=${JOBS:-}
bin=/usr/lib/postgresql/15/bin
finiquito=$build/finiquito
cluster=$(FINIQUITO_PG_OPTIONS="-c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track=all \
  -c shared_buffers=256MB" bash scripts/pg-cluster.sh start)
work=$(mktemp -d /var/tmp/fq-pg-bench.XXXXXX)
trap 'bash scripts/pg-cluster.sh stop "$cluster"; rm -rf "$work"' EXIT
psql() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$bin/psql" -h "$cluster" -U postgres -qAt "$@"
  else
    "$bin/psql" -h "$cluster" -U postgres -qAt "$@"
  fi
}
now() { date +%s.%N; }
echo "machine: $(nproc) logical CPUs; load average: $(cut -d' ' -f1-3 /proc/loadavg);" \
  "build: $build ($(grep -m1 CMAKE_BUILD_TYPE "$build/CMakeCache.txt" | cut -d= -f2)); $(date -u +%H:%M) UTC"
printf '%9s %-16s %9s %10s %7s %9s %10s %10s\n' employees run seconds "µs/emp" ratio speed-up \
  "stmts/emp" "trips/emp"
here="dbid = (SELECT oid FROM pg_database WHERE datname = current_database())"
for n in "${sizes[@]}"; do
  file=$work/g$n.db
  "$finiquito" gen "$file" --employees "$n" --seed 1 2>/dev/null
  psql -d postgres -c "CREATE DATABASE g$n"
  psql -d "g$n" -c "CREATE EXTENSION pg_stat_statements"
  "$finiquito" copy "$file" "postgresql:///g$n?host=$cluster&user=postgres" >/dev/null 2>&1
  psql -d "g$n" -c "VACUUM ANALYZE"
  # The file, on one thread.
  cp "$file" "$work/run.db"
  t0=$(now)
  "$finiquito" settle "$work/run.db" --global --quiet --jobs 1 >/dev/null 2>&1
  t1=$(now)
  rm -f "$work/run.db"
  file_s=$(awk -v t="$t0 $t1" 'BEGIN { split(t, s, " "); print s[2] - s[1] }')
  printf '%9d %-16s %9.2f %10.1f %7s %9s %10s %10s\n' "$n" "file, 1 thread" "$file_s" \
    "$(awk -v s="$file_s" -v n="$n" 'BEGIN { print s * 1e6 / n }')" 1.00 - - -
  one=""
  for j in 0 $jobs; do
    psql -d postgres -c "CREATE DATABASE r$n TEMPLATE g$n"
    uri="postgresql:///r$n?host=$cluster&user=postgres"
    psql -d "r$n" -c "SELECT pg_stat_statements_reset()" >/dev/null
    args=(--global --quiet)
    label="server, 1 process"
    if [ "$j" != 0 ]; then
      args+=(--jobs "$j")
      label="server, $j job(s)"
    fi
    s0=$(now)
    "$finiquito" settle "$uri" "${args[@]}" >/dev/null 2>&1
    s1=$(now)
    calls=$(psql -d "r$n" -c "SELECT sum(calls) FROM pg_stat_statements WHERE $here")
    # Riders: a unit's savepoints (sent with its first statement), the
    # change counter read with BEGIN, the chain's lock with its head, and
    # every read of a page of employees but the first (one pipeline).
    riders=$(psql -d "r$n" -c "SELECT coalesce(sum(calls), 0) FROM pg_stat_statements WHERE $here AND \
      (query LIKE 'RELEASE SAVEPOINT%' OR query LIKE 'SAVEPOINT finiquito_unit%' OR \
       query LIKE 'SELECT last_value FROM finiquito_changes%' OR \
       query LIKE 'SELECT pg_advisory_xact_lock%')")
    reads=$(psql -d "r$n" -c "SELECT coalesce(sum(calls), 0) FROM pg_stat_statements WHERE $here AND \
      query LIKE 'SELECT e.* FROM unnest(\$1::text[]) AS k(code)%'")
    pages=$(psql -d "r$n" -c "SELECT coalesce(sum(calls), 0) FROM pg_stat_statements WHERE $here AND \
      query LIKE 'SELECT e.* FROM unnest(\$1::text[]) AS k(code)%FROM \"EMP\" WHERE%'")
    riders=$((riders + reads - pages))
    d=$(awk -v t="$s0 $s1" 'BEGIN { split(t, s, " "); print s[2] - s[1] }')
    if [ "$j" = 1 ]; then one=$d; fi
    awk -v n="$n" -v label="$label" -v d="$d" -v f="$file_s" -v one="$one" -v j="$j" \
      -v calls="$calls" -v riders="$riders" 'BEGIN {
        up = (j != 0 && one != "") ? sprintf("%.2f", one / d) : "-"
        printf "%9d %-16s %9.2f %10.1f %7.2f %9s %10.1f %10.1f\n", n, label, d, d * 1e6 / n, d / f, up,
          calls / n, (calls - riders) / n }'
    psql -d postgres -c "DROP DATABASE r$n"
  done
  psql -d postgres -c "DROP DATABASE g$n"
  rm -f "$file"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
