# check.sh: what every test script shares: the verdict of each check, the
# shape of a flight log, and a stand-in for the library's message box.
# Source it; then call check for each check and e2e_finish at the end.

# The flight log's header line, and the shape of one of its data lines.
HEADER='t :, mass :, angle :, AOA :, ax :, az :, speedx :, speedz :, x :, alti : '
LINE_RE='^-?[0-9]+\.[0-9](,-?[0-9]+\.[0-9]){9}$'

failures=0

# check DESCRIPTION COMMAND...: report one check and count its failure.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}

# e2e_finish: the verdict, as the exit status of the script.
e2e_finish() {
    echo "$failures failed"
    [ "$failures" -eq 0 ]
}

# least_memory_kb COMMAND...: the least address space (KiB, within 256) under
# which the command ends with status 0, found by halving between 1 MiB and
# 4 GiB; what a memory limit in a test is measured from, so that it does not
# depend on the machine's libraries.
least_memory_kb() {
    local lo=1024 hi=4194304 mid
    while [ $((hi - lo)) -gt 256 ]; do
        mid=$(((lo + hi) / 2))
        if (ulimit -v $mid; "$@" > /dev/null 2>&1) 2> /dev/null; then hi=$mid; else lo=$mid; fi
    done
    echo $hi
}

# stand_in_xmessage DIR: put a stand-in for xmessage first on PATH. The
# library shows its messages with xmessage, which would wait for a click
# that never comes.
stand_in_xmessage() {
    mkdir -p "$1"
    printf '#!/bin/sh\necho "xmessage: $*" >&2\n' > "$1/xmessage"
    chmod +x "$1/xmessage"
    export PATH="$1:$PATH"
}
