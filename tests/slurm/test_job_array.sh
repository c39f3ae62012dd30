#!/usr/bin/env bash
# The README's Slurm job array, as written there, on a real one-node Slurm
# started for this test alone: munged with its own key, socket and files,
# slurmctld and slurmd on loopback with their own ports and state in a
# temporary folder (no cgroups: proctrack/linuxproc, task/none). The array's
# merged parts must be byte for byte a single-machine run; an array
# cancelled with one task frozen mid-run (its .part holding whole lines)
# and submitted again finishes with --resume to the same bytes. Every
# daemon started is stopped by its PID on exit.
# Usage: test_job_array.sh TAVRO-BATCH   (env TAVRO_SOURCE); root, with
# slurm-wlm and munge installed (tools/deps.sh test). Skipped (77), with the
# reason, where they are missing or this is not root.
set -u
BATCH=$(readlink -f "$1")
SOURCE=${TAVRO_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$SOURCE/tests/e2e/check.sh"

skip() { echo "skipped: $*"; exit 77; }
for b in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel; do
    command -v "$b" > /dev/null || skip "$b is not installed (tools/deps.sh test installs slurm-wlm and munge)"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd must run as root to start jobs as the submitting user"

WAIT_S=240        # s: a state not reached in this long is a hang (generous: a busy 2-core machine)
POLL_S=0.2        # s: between two looks at the queue
TASKS=16          # the README's array
T=$(mktemp -d /tmp/tavro-slurm.XXXXXX)
chmod 755 "$T"
pids=()
stop_daemons() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
    for p in "${pids[@]}"; do
        for _ in $(seq 100); do kill -0 "$p" 2> /dev/null || break; sleep 0.1; done
        kill -9 "$p" 2> /dev/null
    done
}
trap 'stop_daemons; cd /; rm -rf "$T"' EXIT

# until DESCRIPTION COMMAND...: poll until COMMAND succeeds; false after WAIT_S.
until_true() {
    local what=$1 start=$SECONDS
    shift
    while ! "$@"; do
        if [ $((SECONDS - start)) -ge $WAIT_S ]; then echo "no progress for ${WAIT_S} s: $what" >&2; return 1; fi
        sleep $POLL_S
    done
}

# Free TCP ports on loopback for slurmctld and slurmd.
free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
CTLD_PORT=$(free_port)
SLURMD_PORT=$(free_port)
while [ "$SLURMD_PORT" = "$CTLD_PORT" ]; do SLURMD_PORT=$(free_port); done

# ---- munge ----
mkdir -p "$T/munge"
mungekey --create --keyfile="$T/munge/munge.key" --force > "$T/munge/mungekey.log" 2>&1 ||
    skip "mungekey cannot make a key: $(cat "$T/munge/mungekey.log")"
chmod 600 "$T/munge/munge.key"
munged --foreground --force --key-file="$T/munge/munge.key" --socket="$T/munge/munge.socket" \
    --pid-file="$T/munge/munged.pid" --log-file="$T/munge/munged.log" --seed-file="$T/munge/munged.seed" \
    > "$T/munge/munged.out" 2>&1 &
pids+=($!)
until_true "munged's socket" test -S "$T/munge/munge.socket" || { cat "$T/munge/munged.log" >&2; exit 1; }

# ---- slurm ----
mkdir -p "$T/state" "$T/spool" "$T/jobs"
CPUS=16  # declared (config_overrides): two tasks of 8 CPUs side by side, whatever the machine has
cat > "$T/slurm.conf" <<CONF
ClusterName=tavrotest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$T/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool
SlurmctldPidFile=$T/slurmctld.pid
SlurmdPidFile=$T/slurmd.pid
SlurmctldLogFile=$T/slurmctld.log
SlurmdLogFile=$T/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=600
KillWait=10
NodeName=tavronode NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=$CPUS State=UNKNOWN
PartitionName=tavro Nodes=tavronode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$T/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" > "$T/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N tavronode -f "$SLURM_CONF" > "$T/slurmd.out" 2>&1 &
pids+=($!)
node_idle() { scontrol show node tavronode 2> /dev/null | grep -q 'State=IDLE'; }
if ! until_true "the node to be idle" node_idle; then
    echo "--- slurmctld:" >&2; tail -n 20 "$T/slurmctld.log" "$T/slurmctld.out" >&2
    echo "--- slurmd:" >&2; tail -n 20 "$T/slurmd.log" "$T/slurmd.out" >&2
    exit 1
fi

# ---- the README's script, as written ----
awk '/^or as a Slurm job array:$/ { f = 1; next } f && /^    / { print substr($0, 5); next } f && NF { exit }' \
    "$SOURCE/README.md" > "$T/mc.sh"
check "the README shows the job-array script" grep -q '^#SBATCH --array=1-16$' "$T/mc.sh"
check "... which runs tavro-batch mc with --resume" grep -q -- '--resume$' "$T/mc.sh"

# D.toml: the sounding rocket with a coarse step and spreads, so that the
# script's 100 000 flights take seconds.
sed 's/^time_step_s = 0.1 .*/time_step_s = 2/' "$SOURCE/examples/sounding-rocket.toml" > "$T/D.toml"
cat >> "$T/D.toml" <<'TOML'

[dispersion]
payload_mass_kg = { sigma_rel = 0.02 }
pitch_bias_deg = { sigma = 0.5 }
[[dispersion.stage]]
thrust_n = { sigma_rel = 0.01 }
isp_s = { sigma_rel = 0.01 }
TOML
export PATH=$(dirname "$BATCH"):$PATH
(cd "$T" && "$BATCH" mc D.toml --runs 100000 --seed 42 -j 4 -o single.jsonl 2> single.err)
check "the single-machine run" [ -s "$T/single.jsonl" ]

# submit DIR: the script from DIR, as sbatch mc.sh; prints the job id.
submit() { (cd "$1" && cp "$T/D.toml" "$T/mc.sh" . && sbatch --parsable mc.sh) | cut -d';' -f1; }
queue_empty() { [ -z "$(squeue -h -j "$1" 2> /dev/null)" ]; }
# Every task of job $1 COMPLETED with exit code 0.
all_completed() {
    local states
    states=$(scontrol -o show job "$1" | grep -o 'JobState=[A-Z]* .*ExitCode=[0-9:]*' | sed 's/ .*ExitCode=/ /' | sort | uniq -c)
    echo "$states"
    [ "$(scontrol -o show job "$1" | grep -c 'JobState=COMPLETED .*ExitCode=0:0')" -eq $TASKS ]
}

# ---- one array, start to end ----
mkdir "$T/jobs/a"
job=$(submit "$T/jobs/a")
check "sbatch takes the array" [ -n "$job" ]
until_true "array $job to finish" queue_empty "$job"
check "every task completed, exit code 0" all_completed "$job"
(cd "$T/jobs/a" && "$BATCH" merge part*.jsonl -o runs.jsonl)
check "the merged parts are the single-machine run, byte for byte" cmp "$T/jobs/a/runs.jsonl" "$T/single.jsonl"

# ---- an array cancelled with a task mid-run, then submitted again ----
mkdir "$T/jobs/b"
job=$(submit "$T/jobs/b")
# A running task whose .part has a whole line, frozen (scontrol suspend)
# before it can finish; one that finished first is passed over.
frozen=""
find_and_freeze() {
    local id task
    for id in $(squeue -h -j "$job" -t RUNNING -o '%i' 2> /dev/null); do
        task=${id#*_}
        [ -s "$T/jobs/b/part$task.jsonl.part" ] || continue
        scontrol suspend "$id" 2> /dev/null || continue
        if [ -e "$T/jobs/b/part$task.jsonl" ]; then scontrol resume "$id" 2> /dev/null; continue; fi
        frozen=$task
        return 0
    done
    return 1
}
until_true "a task of array $job running with flights written" find_and_freeze
check "a task caught mid-run, frozen" [ -n "$frozen" ]
lines_before=$(wc -l < "$T/jobs/b/part$frozen.jsonl.part")
scancel "$job"
until_true "array $job to leave the queue" queue_empty "$job"
check "the cancelled task left its .part, not the finished part" \
    bash -c "[ -s '$T/jobs/b/part$frozen.jsonl.part' ] && [ ! -e '$T/jobs/b/part$frozen.jsonl' ]"
check "... with whole lines only" bash -c "[ \"\$(tail -c 1 '$T/jobs/b/part$frozen.jsonl.part' | od -An -c | tr -d ' ')\" = '\\n' ]"
check "... at least those it had when frozen" [ "$(wc -l < "$T/jobs/b/part$frozen.jsonl.part")" -ge "$lines_before" ]
unfinished=$(ls "$T/jobs/b" | grep -c '\.part$')
echo "cancelled with task $frozen frozen after $lines_before flights; $unfinished parts unfinished"
rm -f "$T/jobs/b/mc.sh" && job=$(submit "$T/jobs/b")
until_true "array $job, submitted again, to finish" queue_empty "$job"
check "submitted again: every task completed, exit code 0" all_completed "$job"
check "the frozen task's part resumed, not started again" grep -q "resuming part$frozen.jsonl.part after" "$T/jobs/b/slurm-${job}_$frozen.out"
(cd "$T/jobs/b" && "$BATCH" merge part*.jsonl -o runs.jsonl)
check "cancelled and resumed: the merged parts are the single-machine run, byte for byte" \
    cmp "$T/jobs/b/runs.jsonl" "$T/single.jsonl"

e2e_finish
