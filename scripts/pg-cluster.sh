#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster, for the tests and for trying finiquito on
# a real server without touching any other.
#
#   scripts/pg-cluster.sh start [DIR]   create and start a cluster in DIR (a new
#                                       temporary folder when omitted); prints
#                                       the folder, which holds its socket
#   scripts/pg-cluster.sh stop DIR      stop it and delete DIR
#   scripts/pg-cluster.sh halt DIR      stop its server, keeping the data
#   scripts/pg-cluster.sh launch DIR    start the server of DIR again
#   scripts/pg-cluster.sh hold [DIR]    start, print the folder, and keep the
#                                       cluster until standard input ends (the
#                                       process that holds the other end of the
#                                       pipe exits or dies), then stop it and
#                                       delete DIR; also on SIGINT, SIGTERM, SIGHUP
#
# The cluster listens on no TCP address, only on a Unix socket in DIR
# (connect with host=DIR, e.g. "postgresql:///postgres?host=DIR"). Every
# local user is trusted but the role "clerk", which must give its password
# (for tests of a refused password). Run as root, the server runs as the
# user "postgres" (which owns DIR), as PostgreSQL refuses to run as root.
# Nothing is made durable (fsync off): the cluster is for throwaway data.
# FINIQUITO_PG_OPTIONS adds server options ("-c name=value ...").
set -euo pipefail

bin=${FINIQUITO_PG_BIN:-/usr/lib/postgresql/15/bin}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# Starts the server of the cluster in $1; -w waits until it accepts
# connections (at most -t seconds).
launch() {
  local dir=$1
  if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 -s \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off \
          -c synchronous_commit=off -c full_page_writes=off -c shared_buffers=16MB \
          -c max_connections=50 -c password_encryption=scram-sha-256 ${FINIQUITO_PG_OPTIONS:-}" start; then
    cat "$dir/server.log" >&2 || true
    return 1
  fi
}

# Stops the server of the cluster in $1, keeping its data.
halt() {
  as_owner "$bin/pg_ctl" -D "$1/data" -m fast -w -t 120 -s stop >/dev/null
}

start() {
  local dir=${1:-}
  if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "pg-cluster: no PostgreSQL 15 in $bin (install postgresql-15: bash scripts/setup.sh)" >&2
    return 1
  fi
  # A short path: a Unix socket's path holds at most 107 bytes.
  if [ -z "$dir" ]; then dir=$(mktemp -d /tmp/fq-pg.XXXXXX); else mkdir -p "$dir"; fi
  dir=$(cd "$dir" && pwd)
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
  chmod 700 "$dir"
  if ! as_owner "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C --auth-local=trust \
      --no-sync >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    return 1
  fi
  printf '%s\n' "local all clerk scram-sha-256" "local all all trust" >"$dir/data/pg_hba.conf"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir/data/pg_hba.conf"; fi
  launch "$dir" || return 1
  printf '%s\n' "$dir"
}

stop() {
  local dir=$1
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 120 -s stop >/dev/null 2>&1 || true
  fi
  # Only a folder this script made: it holds the cluster's data.
  if [ -d "$dir/data" ] || [ -f "$dir/initdb.log" ]; then rm -rf "$dir"; fi
}

case "${1:-}" in
  start) shift; start "${1:-}" ;;
  stop) shift; stop "$1" ;;
  halt) shift; halt "$1" ;;
  launch) shift; launch "$1" ;;
  hold)
    shift
    dir=${1:-}
    if [ -z "$dir" ]; then dir=$(mktemp -d /tmp/fq-pg.XXXXXX); fi
    trap 'stop "$dir"' EXIT
    trap 'exit 1' INT TERM HUP
    start "$dir"
    # Until the holder closes its end (or dies).
    cat >/dev/null || true
    ;;
  *)
    echo "usage: $0 start [DIR] | stop DIR | halt DIR | launch DIR | hold [DIR]" >&2
    exit 2
    ;;
esac
