#!/usr/bin/env bash
# A PostgreSQL server of a test's own, in a folder of the test's own, on a
# Unix socket in that folder only (no TCP port), as an unprivileged user
# (nobody when run as root: initdb refuses root). Debian's postgresql-15.
#
#   pg_server.sh start DIR     makes DIR/data, DIR/sock, DIR/log; starts it
#   pg_server.sh stop DIR      stops it (at once, as a crash would)
#   pg_server.sh freeze DIR    SIGSTOP to the server and all its processes
#   pg_server.sh thaw DIR      SIGCONT to them
#   pg_server.sh sql DIR SQL   runs SQL as the superuser "kelvo" (psql -At)
#   pg_server.sh conninfo DIR  prints the connection string of user kelvo
#
# Roles: kelvo (superuser, no password), secure (password "right-password",
# asked through scram-sha-256).
set -euo pipefail
bin=/usr/lib/postgresql/15/bin
cmd=${1:?command} dir=${2:?folder}

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}
conninfo() { echo "host=$dir/sock user=kelvo dbname=postgres"; }
server_pids() {
    local main
    main=$(head -1 "$dir/data/postmaster.pid" 2>/dev/null) || return 0
    echo "$main"
    ps -o pid= --ppid "$main" 2>/dev/null || true
}

case $cmd in
start)
    [ -x "$bin/initdb" ] || { echo "no $bin/initdb (Debian's postgresql-15)" >&2; exit 77; }
    mkdir -p "$dir/sock"
    chmod 755 "$dir"
    if [ ! -d "$dir/data" ]; then
        mkdir "$dir/data"
        [ "$(id -u)" -eq 0 ] && chown nobody "$dir" "$dir/data" "$dir/sock"
        as_owner "$bin/initdb" -D "$dir/data" -U kelvo -A trust -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 ||
            { cat "$dir/initdb.log" >&2; exit 1; }
        cat >"$dir/data/pg_hba.conf" <<HBA
local all secure scram-sha-256
local all all trust
HBA
        [ "$(id -u)" -eq 0 ] && chown nobody "$dir/data/pg_hba.conf"
        fresh=1
    fi
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir/sock' -c fsync=off -c max_connections=40 -c lc_messages=C" \
        start >/dev/null
    if [ "${fresh:-0}" = 1 ]; then
        psql "$(conninfo)" -qAt -v ON_ERROR_STOP=1 \
            -c "CREATE ROLE secure LOGIN PASSWORD 'right-password'" \
            -c "GRANT CREATE ON SCHEMA public TO secure" >/dev/null
    fi
    ;;
stop)
    [ -f "$dir/data/postmaster.pid" ] || exit 0
    kill -CONT $(server_pids) 2>/dev/null || true
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null
    ;;
freeze) kill -STOP $(server_pids) ;;
thaw) kill -CONT $(server_pids) ;;
sql) psql "$(conninfo)" -qAt -v ON_ERROR_STOP=1 -c "${3:?sql}" ;;
conninfo) conninfo ;;
*) echo "unknown command $cmd" >&2; exit 2 ;;
esac
