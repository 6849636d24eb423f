#!/usr/bin/env bash
# Sets up VELDRIN's records on an existing PostgreSQL server (15 or later), or brings them up to date
# after an update of VELDRIN: the roles, the database, the layout (the program's own migrations) and
# the grants. Re-runnable: what exists is kept, the grants are laid anew over every table.
#
#   scripts/plant-db.sh [-h host] [-p port] [-U admin] [-d database] [--sslmode mode]
#
# -h/-p/-U as psql takes them (default: localhost, 5432, postgres); the database defaults to veldrin;
# sslmode to require for a host that is not this machine. The administrator's password comes from
# psql's own ways (it asks, or ~/.pgpass, or PGPASSWORD). The roles' passwords come from
# VELDRIN_OWNER_PASSWORD, VELDRIN_TECHNICIAN_PASSWORD and VELDRIN_AUDITOR_PASSWORD, or are asked for
# on a terminal (empty: keep the one it has); none is written to any file. The migrations run as
# veldrin_owner through veldrin-plant-setup (VELDRIN_PLANT_SETUP, else on PATH, else the build's).
set -euo pipefail

host=localhost port=5432 admin=postgres database=veldrin sslmode=
usage() { sed -n '2,14s/^# \{0,1\}//p' "$0"; exit "${1:-0}"; }
while [ $# -gt 0 ]; do
  case $1 in
    -h|--host) host=${2:?}; shift 2 ;;
    -p|--port) port=${2:?}; shift 2 ;;
    -U|--username) admin=${2:?}; shift 2 ;;
    -d|--dbname) database=${2:?}; shift 2 ;;
    --sslmode) sslmode=${2:?}; shift 2 ;;
    --help) usage 0 ;;
    *) echo "plant-db: unknown option $1" >&2; usage 2 >&2 ;;
  esac
done
case $host in
  localhost|127.*|::1) sslmode=${sslmode:-prefer} ;;
  *) sslmode=${sslmode:-require} ;;
esac
if ! [[ $database =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
  echo "plant-db: the database's name is letters, digits and _ only" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
db_dir="$here/../db"
tool=${VELDRIN_PLANT_SETUP:-}
if [ -z "$tool" ]; then
  tool=$(command -v veldrin-plant-setup || true)
fi
for candidate in "$here/../build/release/tools/plant-setup/veldrin-plant-setup" \
                 "$here/../build/dev/tools/plant-setup/veldrin-plant-setup"; do
  [ -n "$tool" ] || { [ -x "$candidate" ] && tool=$candidate; } || true
done
[ -n "$tool" ] && [ -x "$tool" ] ||
  { echo "plant-db: veldrin-plant-setup not found (build it, or set VELDRIN_PLANT_SETUP)" >&2; exit 1; }

# A role's password from the environment, or asked for on a terminal; exported to psql and the tool
# only.
for role in OWNER TECHNICIAN AUDITOR; do
  var="VELDRIN_${role}_PASSWORD"
  if [ -z "${!var:-}" ] && [ -t 0 ]; then
    read -r -s -p "Password for veldrin_${role,,} (empty: keep its present one): " value
    echo
    [ -z "$value" ] || export "$var=$value"
  fi
  [ -z "${!var:-}" ] || export "${var?}"
done

export PGHOST=$host PGPORT=$port PGUSER=$admin PGSSLMODE=$sslmode PGCONNECT_TIMEOUT=${PGCONNECT_TIMEOUT:-15}
psql_admin() { psql -X -q -v ON_ERROR_STOP=1 "$@"; }

echo "plant-db: the roles"
psql_admin -d postgres -f "$db_dir/roles.sql"
echo "plant-db: the database $database"
psql_admin -d postgres -v "database=$database" -f "$db_dir/database.sql"
echo "plant-db: the layout, as veldrin_owner"
url_host=$host
[[ $host != *:* ]] || url_host="[$host]"
VELDRIN_PLANT_PASSWORD=${VELDRIN_OWNER_PASSWORD:-} \
  "$tool" migrate "postgresql://veldrin_owner@$url_host:$port/$database?sslmode=$sslmode"
echo "plant-db: the grants"
append_only=$("$tool" append-only-tables | paste -sd, -)
psql_admin -1 -d "$database" -v "append_only=$append_only" -f "$db_dir/grants.sql"
echo "plant-db: done; VELDRIN's users connect as veldrin_technician to postgresql://veldrin_technician@$host:$port/$database"
