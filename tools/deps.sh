#!/usr/bin/env bash
# Install the Debian packages that Tavro needs and that are not yet there.
# Usage: tools/deps.sh run|test
set -euo pipefail

run_pkgs=(g++ cmake make pkg-config liballegro4-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libplplot-dev plplot-driver-cairo
           xvfb xauth xdotool x11-apps x11-utils imagemagick netpbm clang libclang-rt-14-dev time procps tmux)
# The report tool builds with the program; its libraries are needed for both.
run_pkgs+=(nlohmann-json3-dev libplplot-dev plplot-driver-cairo)
# The companion commands: design files, command lines, optimisation, man pages.
run_pkgs+=(libtomlplusplus-dev libcli11-dev libnlopt-cxx-dev help2man)
# The engineering model's integrator (Boost.Odeint, header only: needed to build, not to run).
run_pkgs+=(libboost-dev)
# GNU parallel runs the sharded Monte Carlo test; jq reads the commands'
# JSON in their command-line tests.
test_pkgs+=(parallel jq)
# xmllint checks the KML of engineering flights.
test_pkgs+=(libxml2-utils)

want=("${run_pkgs[@]}")
[ "${1:-run}" = test ] && want+=("${test_pkgs[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
