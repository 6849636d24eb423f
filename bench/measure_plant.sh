#!/usr/bin/env bash
# The plant's figures: a generated plant on SQLite and on a PostgreSQL server of the script's own (started
# the way the tests start theirs, stopped whatever happens), then the due list, a tag's history and
# syncing 1 000 jobs on each (bench/plant_bench.cpp). The plant is generated once, in the SQLite file;
# the server gets the same rows, table by table, through psql's \copy (generating it a row at a time
# through ODBC takes three times as long as on SQLite: over an hour at the full size).
#   bench/measure_plant.sh                    the full plant: 20 000 instruments, 120 months (2.4 million jobs)
#   bench/measure_plant.sh INSTRUMENTS MONTHS a smaller one
# Results in build/perf/plant-*.txt. The SQLite plant stays in build/perf/plant/ and is not made again
# (each run syncs another 1 000 jobs into it); remove it for a plant as generated.
set -euo pipefail
cd "$(dirname "$0")/.."
instruments=${1:-20000}
months=${2:-120}

cmake --preset release >/dev/null
cmake --build build/release --target plant_bench veldrin-plant-setup
out=build/perf
mkdir -p "$out/plant"
bench=build/release/bench/plant_bench

# The plant, made once: both stores then start from the same rows (the figures below sync a laptop's
# jobs into each).
sqlite_file="$out/plant/plant-$instruments-$months.sqlite3"
"$bench" --sqlite "$sqlite_file" --instruments "$instruments" --months "$months" --generate-only |
  tee "$out/plant-generated.txt"
echo "size: $(du -h "$sqlite_file" | cut -f1) SQLite file" | tee -a "$out/plant-generated.txt"

state=$(mktemp -u /tmp/veldrin-plant-bench-pg.XXXXXX)
trap 'tests/support/pg-test-server.sh stop "$state"' EXIT
tests/support/pg-test-server.sh start "$state" $$ >/dev/null
# shellcheck disable=SC1090
source "$state"
psql() { /usr/lib/postgresql/15/bin/psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$PGTEST_SOCKET" -p "$PGTEST_PORT" -U "$PGTEST_ADMIN" "$@"; }
psql -d postgres -c "CREATE DATABASE plant"
connection="Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$PGTEST_PORT;Database=plant;Uid=$PGTEST_ADMIN;SSLmode=disable"

# The layout through the program's own migrations, then the SQLite plant's rows: bytes as hexadecimal,
# which COPY reads for BYTEA; NULL unquoted and an empty text quoted, as both sides write CSV. Each
# store keeps its own identity.
VELDRIN_PLANT_PASSWORD=$PGTEST_ADMIN_PASSWORD build/release/tools/plant-setup/veldrin-plant-setup migrate "$connection"
copy_start=$SECONDS
for table in instrument_versions standard_versions store_audit jobs points loop_points certificates audit; do
  columns=$(psql -d plant -c "SELECT string_agg(column_name, ',' ORDER BY ordinal_position)
                              FROM information_schema.columns WHERE table_name = '$table'")
  # shellcheck disable=SC2016 # the SQLite expression for a BYTEA column: '\x' || hex(column)
  selected=$(psql -d plant -c "SELECT string_agg(CASE WHEN data_type = 'bytea'
                                                      THEN format('''\x'' || hex(%s)', column_name)
                                                      ELSE column_name END, ',' ORDER BY ordinal_position)
                               FROM information_schema.columns WHERE table_name = '$table'")
  sqlite3 -csv "$sqlite_file" "SELECT $selected FROM $table" |
    psql -d plant -c "\\copy $table ($columns) FROM STDIN WITH (FORMAT csv)"
done
psql -d plant -c "ANALYZE"
echo "copied: the SQLite plant's rows into the server in $((SECONDS - copy_start)) s" | tee "$out/plant-postgresql.txt"

"$bench" --sqlite "$sqlite_file" --instruments "$instruments" --months "$months" --work "$out/plant" |
  tee "$out/plant-sqlite.txt"
echo "size: $(du -h "$sqlite_file" | cut -f1) SQLite file" | tee -a "$out/plant-sqlite.txt"

export VELDRIN_BENCH_PASSWORD=$PGTEST_ADMIN_PASSWORD
"$bench" --odbc "$connection" --instruments "$instruments" --months "$months" --work "$out/plant" |
  tee -a "$out/plant-postgresql.txt"
echo "size: $(psql -d plant -c "SELECT pg_size_pretty(pg_database_size('plant'))") PostgreSQL database" |
  tee -a "$out/plant-postgresql.txt"
