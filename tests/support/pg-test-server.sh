#!/usr/bin/env bash
# A PostgreSQL server of the tests' own: made with initdb in a temporary folder, on 127.0.0.1 and a
# free port, with password (SCRAM) authentication over TCP so that the password tests are real.
#
#   pg-test-server.sh start <state-file> [<pid to outlive>]
#   pg-test-server.sh stop <state-file>
#
# start writes the state file (shell assignments: PGTEST_DATA, PGTEST_PORT, PGTEST_SOCKET,
# PGTEST_ADMIN, PGTEST_ADMIN_PASSWORD). A watcher stops the server and removes its folder once the
# given process (by default the caller: ctest, or a test program) has ended, so that a crash, a
# kill or a forgotten stop leaves no server behind. Exit status 77: PostgreSQL is not installed.
# initdb refuses root: as root, the server runs as the user postgres, which owns its folder.
set -euo pipefail

BIN=${VELDRIN_PG_BIN:-/usr/lib/postgresql/15/bin}
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
command=${1:?start or stop}
state=${2:?the state file}

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  local data=$1
  [ -d "$data" ] || return 0
  as_server_user "$BIN/pg_ctl" -D "$data/db" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$data"
}

case $command in
start)
  if [ ! -x "$BIN/initdb" ] || [ ! -x "$BIN/pg_ctl" ]; then
    echo "PostgreSQL 15 is not installed ($BIN/initdb); scripts/setup.sh installs it" >&2
    exit 77
  fi
  watched=${3:-$PPID}
  data=$(mktemp -d /tmp/veldrin-pg-XXXXXX)
  chmod 700 "$data"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || { echo "no user postgres to run the server as" >&2; exit 1; }
    chown postgres: "$data"
  fi
  admin=veldrin_test_admin
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  printf '%s\n' "$password" >"$data/admin-password"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$data/admin-password"
  as_server_user "$BIN/initdb" -D "$data/db" -U "$admin" --pwfile="$data/admin-password" \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$data/initdb.log" 2>&1 ||
    { cat "$data/initdb.log" >&2; rm -rf "$data"; exit 1; }
  started=
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    if as_server_user "$BIN/pg_ctl" -D "$data/db" -l "$data/server.log" -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $data -c fsync=off" start >/dev/null 2>&1; then
      started=1
      break
    fi
    grep -q 'could not bind\|could not create lock file\|already in use' "$data/server.log" 2>/dev/null ||
      break
  done
  if [ -z "$started" ]; then
    echo "the test server did not start:" >&2
    cat "$data/server.log" >&2 || true
    rm -rf "$data"
    exit 1
  fi
  # The watcher: in a session of its own, so that the caller's end does not take it along.
  setsid bash -c 'while kill -0 "$1" 2>/dev/null && [ -d "$2" ]; do sleep 1; done; "$0" stop-folder "$2"' \
    "$self" "$watched" "$data" </dev/null >/dev/null 2>&1 &
  tmp="$state.tmp"
  {
    printf 'PGTEST_DATA=%q\n' "$data"
    printf 'PGTEST_PORT=%q\n' "$port"
    printf 'PGTEST_SOCKET=%q\n' "$data"
    printf 'PGTEST_ADMIN=%q\n' "$admin"
    printf 'PGTEST_ADMIN_PASSWORD=%q\n' "$password"
  } >"$tmp"
  mv "$tmp" "$state"
  ;;
stop)
  if [ -f "$state" ]; then
    PGTEST_DATA=$(sed -n 's/^PGTEST_DATA=//p' "$state")
    stop_server "$PGTEST_DATA"
    rm -f "$state"
  fi
  ;;
stop-folder)
  stop_server "$state"
  ;;
*)
  echo "start or stop" >&2
  exit 2
  ;;
esac
