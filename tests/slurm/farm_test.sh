#!/bin/sh
# The Slurm farm end to end: starts a single-node Slurm on this machine (munge,
# slurmctld and slurmd on localhost, configured in a temporary folder), renders
# a short sequence as a job array through scripts/slurm-render.sh, checks every
# frame byte for byte against a render in one process, resubmits with
# --skip-existing after removing one frame and truncating another, checks
# again, and stops the daemons it started by their process ids.
#
#   farm_test.sh VERGISCOPE SLURM-RENDER-SCRIPT
# Exits 77 (skipped) when not run as root: the daemons are started as root.
set -u
tool="$1"
farm="$2"
SKIP=77

if [ "$(id -u)" != 0 ]; then
    echo "SKIP: the Slurm farm test starts munged, slurmctld and slurmd as root; run it as root (as CI does)"
    exit $SKIP
fi
for p in munged slurmctld slurmd sbatch scontrol squeue; do
    command -v "$p" >/dev/null || PATH="$PATH:/usr/sbin"
    command -v "$p" >/dev/null || { echo "FAIL: $p is missing (scripts/setup.sh installs slurm-wlm and munge)"; exit 1; }
done

work="$(mktemp -d /tmp/vergiscope-farm.XXXXXX)"
pids=""
failed=0

stop_daemons() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do
        # Waits up to 10 s for each, then ends it.
        n=0
        while kill -0 "$pid" 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
        kill -9 "$pid" 2>/dev/null
    done
    pids=""
}
finish() {
    stop_daemons
    if [ $failed != 0 ]; then
        for log in "$work"/*.log "$work"/run/*.log; do
            [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }
        done
    fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP
fail() {
    echo "FAIL: $*"
    failed=1
    exit 1
}

# A free TCP port: one that no socket listens on (from /proc/net/tcp{,6}).
used_ports() { cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk 'NR > 1 { split($2, a, ":"); print a[2] }'; }
free_port() {
    while :; do
        port=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000))
        hex=$(printf '%04X' "$port")
        used_ports | grep -qx "$hex" || { echo "$port"; return; }
    done
}

# --- munge ----------------------------------------------------------------------
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/run"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge/seed" \
    >"$work/munged.out" 2>&1 &
pids="$!"

# --- slurm ----------------------------------------------------------------------
node="$(hostname -s)"
ctld_port=$(free_port)
d_port=$(free_port)
while [ "$d_port" = "$ctld_port" ]; do d_port=$(free_port); done
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=vergiscope
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
MinJobAge=600
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=$node NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=farm Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

n=0
while [ ! -S "$socket" ]; do
    n=$((n + 1))
    [ $n -gt 100 ] && fail "munged did not start"
    sleep 0.1
done
slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids="$pids $!"
slurmd -D -f "$SLURM_CONF" -N "$node" >"$work/slurmd.out" 2>&1 &
pids="$pids $!"

n=0
until sinfo -h -N -o '%T' 2>/dev/null | grep -qx idle; do
    n=$((n + 1))
    [ $n -gt 300 ] && fail "the node did not become idle: $(sinfo -h -N -o '%T %E' 2>&1)"
    sleep 0.1
done
echo "slurm is up: node $node, slurmctld on port $ctld_port, slurmd on port $d_port"

# --- the sequence -----------------------------------------------------------------
# Seven frames of the wireframe preview as the left eye, the same shifted in
# time as the right, so that every frame differs.
seq="$work/seq"
mkdir -p "$seq/ref" "$seq/farm"
cd "$seq" || fail "no folder $seq"
"$tool" preview --quiet --size 96x64 --times 1-7 -o 'L_%d.png' >/dev/null || fail "cannot make the left frames"
"$tool" preview --quiet --size 96x64 --times 41-47 -o 'r_%d.png' >/dev/null || fail "cannot make the right frames"
for f in 1 2 3 4 5 6 7; do mv "r_$((f + 40)).png" "R_$f.png"; done
options="--left L_%d.png --right R_%d.png --mode balanced-red-blue --offset 3"
# shellcheck disable=SC2086
"$tool" render --quiet --jobs 1 --frames 1-7 $options -o 'ref/f_%d.png' || fail "the single-process render failed"

compare_all() {
    for f in 1 2 3 4 5 6 7; do
        [ -f "farm/f_$f.png" ] || fail "$1: frame $f was not written"
        cmp -s "ref/f_$f.png" "farm/f_$f.png" || fail "$1: frame $f differs from the single-process render"
    done
    leftover=$(ls -A farm | grep -v '^f_[1-7]\.png$')
    [ -z "$leftover" ] || fail "$1: unexpected files in the output folder: $leftover"
}

submit() {
    # shellcheck disable=SC2086
    job=$(VERGISCOPE="$tool" VERGISCOPE_LOG="$work/task-%A_%a.log" sh "$farm" --frames 1-7 --chunk 3 --cpus 2 \
        -- $options "$@" -o 'farm/f_%d.png') || fail "sbatch failed: $job"
    job="${job%%;*}"
    # Every task ends (they stay known to slurmctld for MinJobAge).
    n=0
    while :; do
        states=$(scontrol -o show job "$job" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | sort | uniq | tr '\n' ' ')
        case "$states" in
            "" | *PENDING* | *RUNNING* | *CONFIGURING* | *COMPLETING*) ;;
            "COMPLETED ") break ;;
            *) fail "job $job ended $states" ;;
        esac
        n=$((n + 1))
        [ $n -gt 400 ] && fail "job $job did not end within 40 s (states: $states)"
        sleep 0.1
    done
    tasks=$(scontrol -o show job "$job" | grep -c 'JobState=COMPLETED')
    [ "$tasks" = 3 ] || fail "job $job ran $tasks tasks, not 3"
    echo "job $job: 3 array tasks completed"
}

submit
compare_all "the first submission"
echo "all 7 frames match the single-process render byte for byte"

# The resubmission renders only what is not written whole: frame 2 is gone,
# frame 5 truncated; the others are left as they are.
rm farm/f_2.png
size=$(wc -c <farm/f_5.png)
head -c $((size / 2)) ref/f_5.png >farm/f_5.png
touch -d '2001-01-01 00:00' farm/f_1.png farm/f_7.png
submit --skip-existing
compare_all "the resubmission"
for f in 1 7; do
    [ "$(date -r "farm/f_$f.png" +%Y)" = 2001 ] || fail "the resubmission wrote frame $f again, which was whole"
done
echo "resubmitted with --skip-existing: frames 2 and 5 rendered again, the whole ones left alone"
echo "PASS"
