#!/bin/sh
# A real single-node Slurm cluster (munged, slurmctld, slurmd) kept entirely in
# one folder, for tests that submit jobs to a scheduler.
#
#   slurm-single-node.sh start DIR [MAX_ARRAY_SIZE]
#   slurm-single-node.sh stop DIR
#
# start writes DIR/slurm.conf and a fresh munge key, starts the three daemons
# with their state, logs, sockets and pid files under DIR and waits until the
# node is idle. Clients then need SLURM_CONF=DIR/slurm.conf in their
# environment. The node is named after `hostname -s` and has this machine's
# CPUs and memory; the only partition is "debug".
#
# Exit status of start: 0 when the node is idle, 77 when this machine cannot
# run the daemons (not root, a daemon missing or refusing to start); the reason
# is the last line on the error stream. start stops whatever it started when it
# fails. stop ends the daemons whose pid files are in DIR and always succeeds.
set -u

CANNOT_RUN=77

usage() {
    echo "usage: $0 start|stop DIR [MAX_ARRAY_SIZE]" >&2
    exit 2
}

[ $# -ge 2 ] || usage
action=$1
dir=$2
max_array_size=${3:-1001}

stop_pid_file() {
    pid_file=$1
    [ -s "$pid_file" ] || return 0
    pid=$(cat "$pid_file")
    if kill -TERM "$pid" 2>/dev/null; then
        # A daemon writes its state before it exits: give it a few seconds.
        n=0
        while kill -0 "$pid" 2>/dev/null && [ $n -lt 100 ]; do
            sleep 0.1
            n=$((n + 1))
        done
        kill -KILL "$pid" 2>/dev/null
    fi
    rm -f "$pid_file"
}

stop_all() {
    # Jobs still running would outlive slurmd: cancel them and give their
    # steps a moment to end first.
    if [ -s "$dir/slurmctld.pid" ] && kill -0 "$(cat "$dir/slurmctld.pid")" 2>/dev/null; then
        SLURM_CONF="$dir/slurm.conf" scancel --full --signal=KILL --user="$(id -un)" 2>/dev/null
        n=0
        while [ -n "$(SLURM_CONF="$dir/slurm.conf" squeue -h -o %i 2>/dev/null)" ] && [ $n -lt 100 ]; do
            sleep 0.1
            n=$((n + 1))
        done
    fi
    stop_pid_file "$dir/slurmd.pid"
    stop_pid_file "$dir/slurmctld.pid"
    stop_pid_file "$dir/munged.pid"
}

cannot_run() {
    stop_all
    echo "slurm-single-node: $1" >&2
    exit $CANNOT_RUN
}

log_tail() {
    [ -f "$1" ] && tail -n 5 "$1" | tr '\n' ' '
}

# A TCP port that nothing listens on now.
free_port() {
    for python in python3 /usr/bin/python3; do
        if port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null); then
            echo "$port"
            return 0
        fi
    done
    return 1
}

case "$action" in
stop)
    [ -d "$dir" ] && stop_all
    exit 0
    ;;
start) ;;
*) usage ;;
esac

[ "$(id -u)" = 0 ] || cannot_run "the daemons run as root here and this user is not root"
for program in munged slurmctld slurmd sinfo; do
    command -v "$program" >/dev/null 2>&1 || [ -x "/usr/sbin/$program" ] ||
        cannot_run "$program is not installed (Debian packages munge, slurmctld, slurmd, slurm-client)"
done
PATH="$PATH:/usr/sbin"

mkdir -p "$dir/state" "$dir/spool" "$dir/munge" || cannot_run "cannot create $dir"
dir=$(cd "$dir" && pwd)
chmod 700 "$dir/munge"

# munge: a fresh key and a socket of our own, so nothing of a system-wide
# munged is used or disturbed. It runs as root, which it accepts only with --force.
dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 2>/dev/null ||
    cannot_run "cannot write a munge key"
chmod 400 "$dir/munge/munge.key"
socket="$dir/munge/munge.socket"
munged --force --key-file="$dir/munge/munge.key" --socket="$socket" \
    --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" \
    --seed-file="$dir/munge/munge.seed" 2>"$dir/munged.err" ||
    cannot_run "munged did not start: $(cat "$dir/munged.err") $(log_tail "$dir/munged.log")"

node=$(hostname -s)
cpus=$(nproc)
# RealMemory may not exceed what slurmd finds, so leave a little margin.
memory=$(awk '/^MemTotal:/ { printf "%d", $2 / 1024 * 0.95 }' /proc/meminfo)
ctld_port=$(free_port) || cannot_run "no python3 to find a free TCP port"
slurmd_port=$(free_port)
while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(free_port); done

cat >"$dir/slurm.conf" <<EOF
ClusterName=microevo-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/slurmd-%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
MaxArraySize=$max_array_size
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=300
KillWait=10
Waittime=0
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=debug Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$dir/slurm.conf"

slurmctld -c -f "$SLURM_CONF" 2>"$dir/slurmctld.err" ||
    cannot_run "slurmctld did not start: $(cat "$dir/slurmctld.err") $(log_tail "$dir/slurmctld.log")"
slurmd -f "$SLURM_CONF" 2>"$dir/slurmd.err" ||
    cannot_run "slurmd did not start: $(cat "$dir/slurmd.err") $(log_tail "$dir/slurmd.log")"

# The node registers within a few seconds; a node that stays down means the
# daemons run but cannot work here.
n=0
while [ $n -lt 300 ]; do
    state=$(sinfo -h -n "$node" -o %T 2>/dev/null)
    case "$state" in
    idle*) exit 0 ;;
    esac
    for daemon in slurmctld slurmd; do
        pid=$(cat "$dir/$daemon.pid" 2>/dev/null)
        if [ -z "$pid" ] && [ $n -gt 50 ] || { [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; }; then
            cannot_run "$daemon stopped after starting: $(log_tail "$dir/$daemon.log")"
        fi
    done
    sleep 0.1
    n=$((n + 1))
done
cannot_run "node $node did not become idle within 30 s (state \"$state\"): $(log_tail "$dir/slurmd.log")"
