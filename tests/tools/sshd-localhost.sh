#!/bin/sh
# A private ssh server on 127.0.0.1 for tests that log in to "another host":
# its own host key, a fresh client key of the current user, its
# configuration, pid file and log, all kept in one folder.
#
#   sshd-localhost.sh start DIR
#   sshd-localhost.sh stop DIR
#
# start writes DIR/ssh-command, the ssh command (with its port, key and
# options, and user@127.0.0.1) that logs in without a password, and waits
# until a login works. Exit status of start: 0 when a login works, 77 when
# this machine cannot run the server (sshd or ssh-keygen missing, not root,
# the server refusing to start); the reason is the last line on the error
# stream. stop ends the server whose pid file is in DIR and always succeeds.
set -u

CANNOT_RUN=77

[ $# -eq 2 ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
action=$1
dir=$2

stop_server() {
    [ -s "$dir/sshd.pid" ] || return 0
    kill -TERM "$(cat "$dir/sshd.pid")" 2>/dev/null
    rm -f "$dir/sshd.pid"
}

cannot_run() {
    stop_server
    echo "sshd-localhost: $1" >&2
    exit $CANNOT_RUN
}

case "$action" in
stop)
    stop_server
    exit 0
    ;;
start) ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac

sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || cannot_run "sshd is not installed (Debian package openssh-server)"
for program in ssh ssh-keygen; do
    command -v "$program" >/dev/null 2>&1 || cannot_run "$program is not installed (Debian package openssh-client)"
done
# sshd must start as root to log a user in, and wants its privilege
# separation folder.
[ "$(id -u)" = 0 ] || cannot_run "sshd must run as root here and this user is not root"
[ -d /run/sshd ] || mkdir -p -m 755 /run/sshd || cannot_run "cannot create /run/sshd"

mkdir -p "$dir" || cannot_run "cannot create $dir"
dir=$(cd "$dir" && pwd)
chmod 700 "$dir"
rm -f "$dir/host_key" "$dir/host_key.pub" "$dir/client_key" "$dir/client_key.pub"
ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" || cannot_run "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" || cannot_run "ssh-keygen failed"
cp "$dir/client_key.pub" "$dir/authorized_keys"
chmod 600 "$dir/authorized_keys"

port=""
for python in python3 /usr/bin/python3; do
    port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null) && break
done
[ -n "$port" ] || cannot_run "no python3 to find a free TCP port"

cat >"$dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
AcceptEnv LANG LC_*
EOF
"$sshd" -f "$dir/sshd_config" -E "$dir/sshd.log" 2>"$dir/sshd.err" ||
    cannot_run "sshd did not start: $(cat "$dir/sshd.err") $(tail -n 3 "$dir/sshd.log" 2>/dev/null)"

command="ssh -p $port -i $dir/client_key -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR $(id -un)@127.0.0.1"
echo "$command" >"$dir/ssh-command"
n=0
while [ $n -lt 100 ]; do
    if $command true 2>"$dir/ssh.err"; then
        exit 0
    fi
    sleep 0.1
    n=$((n + 1))
done
cannot_run "no login through sshd on port $port: $(cat "$dir/ssh.err") $(tail -n 3 "$dir/sshd.log" 2>/dev/null)"
