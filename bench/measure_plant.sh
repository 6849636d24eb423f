#!/usr/bin/env bash
# The plant's figures: a generated plant on SQLite and on a PostgreSQL server of the script's own (started
# the way the tests start theirs, stopped whatever happens), then the due list, a tag's history and
# syncing 1 000 jobs on each (bench/plant_bench.cpp).
#   bench/measure_plant.sh                    the full plant: 20 000 instruments, 120 months (2.4 million jobs)
#   bench/measure_plant.sh INSTRUMENTS MONTHS a smaller one
# Results in build/perf/plant-*.txt; the plants stay in build/perf/plant/ (SQLite) for another run.
set -euo pipefail
cd "$(dirname "$0")/.."
instruments=${1:-20000}
months=${2:-120}

cmake --preset release >/dev/null
cmake --build build/release --target plant_bench
out=build/perf
mkdir -p "$out/plant"
bench=build/release/bench/plant_bench

sqlite_file="$out/plant/plant-$instruments-$months.sqlite3"
"$bench" --sqlite "$sqlite_file" --instruments "$instruments" --months "$months" --work "$out/plant" |
  tee "$out/plant-sqlite.txt"
echo "size: $(du -h "$sqlite_file" | cut -f1) SQLite file" | tee -a "$out/plant-sqlite.txt"

state=$(mktemp -u /tmp/veldrin-plant-bench-pg.XXXXXX)
trap 'tests/support/pg-test-server.sh stop "$state"' EXIT
tests/support/pg-test-server.sh start "$state" $$ >/dev/null
# shellcheck disable=SC1090
source "$state"
psql() { /usr/lib/postgresql/15/bin/psql -X -q -t -A -h "$PGTEST_SOCKET" -p "$PGTEST_PORT" -U "$PGTEST_ADMIN" "$@"; }
psql -d postgres -c "CREATE DATABASE plant"
export VELDRIN_BENCH_PASSWORD=$PGTEST_ADMIN_PASSWORD
"$bench" --odbc "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$PGTEST_PORT;Database=plant;Uid=$PGTEST_ADMIN;SSLmode=disable" \
  --instruments "$instruments" --months "$months" --work "$out/plant" | tee "$out/plant-postgresql.txt"
echo "size: $(psql -d plant -c "SELECT pg_size_pretty(pg_database_size('plant'))") PostgreSQL database" |
  tee -a "$out/plant-postgresql.txt"
