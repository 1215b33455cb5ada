#!/usr/bin/env bash
# A throwaway PostgreSQL with PostGIS for the tests, in a folder of its own
# on a loopback port.  PostgreSQL refuses to run as root: as root it runs as
# the postgres user.
#   pg_server.sh start DIR    prints the port once the server answers
#   pg_server.sh stop DIR     stops it (immediate: as a crash would)
#   pg_server.sh restart DIR  starts it again on its port
set -euo pipefail
cmd=$1 dir=$2
cd /  # the postgres user may not enter the caller's folder
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as=()
if [ "$(id -u)" -eq 0 ]; then as=(runuser -u postgres --); fi
case $cmd in
  start)
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
    "${as[@]}" "$bin/initdb" -A trust -U svmap -D "$dir/data" >"$dir/initdb.log" 2>&1
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    echo "$port" >"$dir/port"
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null
    "${as[@]}" "$bin/psql" -q -h 127.0.0.1 -p "$port" -U svmap -d postgres \
      -c "CREATE DATABASE survey" -c "\\c survey" -c "CREATE EXTENSION postgis" >/dev/null
    echo "$port"
    ;;
  restart)
    port=$(cat "$dir/port")
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null
    ;;
  stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
      "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
    fi
    ;;
esac
