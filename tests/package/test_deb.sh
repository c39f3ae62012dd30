#!/usr/bin/env bash
# The install rules and the Debian package: `cmake --install` puts every
# command with its manual page, the examples, the licence and the README
# with what it links in place, and `cpack -G DEB` makes a package that
# declares its Debian dependencies and holds the same files.
# Usage: test_deb.sh BUILD-DIR
set -u
build=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../e2e/check.sh"

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1
check "cmake --install succeeds" [ $? -eq 0 ]
commands=(tavro tavro-design tavro-report tavro-batch tavro-tune)
for c in "${commands[@]}"; do
    check "install: bin/$c is an executable" [ -x "$work/prefix/bin/$c" ]
    check "install: the manual page of $c" [ -s "$work/prefix/share/man/man1/$c.1" ]
done
for c in "${commands[@]:1}"; do
    check "install: the installed $c runs" "$work/prefix/bin/$c" --version
done
for f in builtin-instant.txt sounding-rocket.txt two-stage-leo.txt winged-stage.txt builtin.toml two-stage-leo.toml README.md; do
    check "install: examples/$f" [ -f "$work/prefix/share/doc/tavro/examples/$f" ]
done
# Every option that a command (and each of its subcommands) takes, as its
# --help lists them, appears in its installed manual page, with the
# sections a user looks for.
# options_of HELP-TEXT: each -x and --name of the option column.
options_of() { awk '/^(Options|Positionals):/ { b = 1; next } /^[^ ]/ { b = 0 } b && /^  -/ { print $1 }' | tr ',' '\n' | grep -E '^--?[A-Za-z]'; }
# The page as text: font escapes and roff's hyphens undone.
page_text() { sed -e 's/\\f[A-Z]//g' -e 's/\\-/-/g' -e 's/\\[,\/]//g' "$1"; }
declare -A subcommands=([tavro-design]="answers import check" [tavro-batch]="fly mc design merge summary export" [tavro-report]="" [tavro-tune]="")
for c in "${!subcommands[@]}"; do
    bin=$work/prefix/bin/$c
    text=$(page_text "$work/prefix/share/man/man1/$c.1")
    for sub in "" ${subcommands[$c]}; do
        for opt in $("$bin" $sub --help | options_of); do
            check "man $c: ${sub:+$sub }$opt" grep -qE -- "(^|[^A-Za-z-])$opt([^A-Za-z-]|\$)" <<< "$text"
        done
        [ -n "$sub" ] && check "man $c: the subcommand $sub" grep -qE "^\.SS \"$c $sub " <<< "$text"
    done
    for section in "EXIT STATUS" EXAMPLES FILES "SEE ALSO"; do
        check "man $c: $section" grep -qx "\.SH \"\?$section\"\?" <<< "$text"
    done
    check "$c --help names no docs/ path, which install moves" bash -c "! '$bin' --help | grep -q 'docs/[a-z-]*\.md'"
done
# The installed commands find the installed plotting module, and only
# load it for a plot.
check "install: the plotting module" [ -f "$work/prefix/lib/tavro/tavro-plot.so" ]
"$work/prefix/bin/tavro-batch" fly "$TAVRO_SOURCE/examples/sounding-rocket.toml" -o "$work/flight.txt" 2> /dev/null
TAVRO_PLOT_MODULE= LD_DEBUG=files "$work/prefix/bin/tavro-report" "$work/flight.txt" --plot "$work/flight.svg" > /dev/null 2> "$work/ld.txt"
check "install: tavro-report --plot draws with the installed module" \
    bash -c "grep -q '<svg' '$work/flight.svg' && grep -q '$work/prefix/bin/../lib/tavro/tavro-plot.so' '$work/ld.txt'"
check "install: no command links the plotting library" \
    bash -c "! ldd '$work'/prefix/bin/tavro-* | grep -q libplplot"

# The Python package, where the system's python3 finds a local prefix's
# packages (lib/python3.X/dist-packages), flies from the installed tree.
py=/usr/bin/python3
pyver=$($py -c 'import sys; print("%d.%d" % sys.version_info[:2])')
pkgdir=$work/prefix/lib/python$pyver/dist-packages
check "install: the Python package tavro" bash -c "ls '$pkgdir'/tavro/__init__.py '$pkgdir'/tavro/_tavro.*.so"
check "install: the installed tavro flies" \
    bash -c "[ \"\$(cd / && PYTHONPATH='$pkgdir' $py -c 'import tavro; print(tavro.fly(\"$TAVRO_SOURCE/examples/builtin.toml\", steps=100).summary[\"steps\"], tavro.__file__)')\" = \"100 $pkgdir/tavro/__init__.py\" ]"

check "install: the licence as the copyright file" cmp -s "$work/prefix/share/doc/tavro/copyright" "$TAVRO_SOURCE/LICENSE"
# Every local link of the installed README leads to an installed file.
doc=$work/prefix/share/doc/tavro
for link in $(grep -o '](\([^)#:]*\))' "$doc/README.md" | sed 's/^](//; s/)$//' | sort -u); do
    check "install: the README's link $link" [ -e "$doc/$link" ]
done

(cd "$work" && cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" > cpack.log 2>&1)
check "cpack -G DEB succeeds" [ $? -eq 0 ]
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n 1)
check "a .deb is made" [ -n "$deb" ]
if [ -n "$deb" ]; then
    dpkg-deb -I "$deb" > "$work/info.txt"
    depends=$(sed -n 's/^ Depends: //p' "$work/info.txt")
    echo "Depends: $depends"
    for p in liballegro4.4 libx11-6 libplplot17 plplot-driver-cairo libnlopt0 libstdc++6 python3 python3-numpy; do
        check "package depends on $p" grep -q "\b$p\b" <<< "$depends"
    done
    # Every shared library that an installed program or the plotting module
    # names comes from a package the .deb depends on (the C++ runtime and
    # toml++ are built into the companion commands, so no longer among them).
    for bin in "$work"/prefix/bin/tavro* "$work"/prefix/lib/tavro/tavro-plot.so "$pkgdir"/tavro/_tavro.*.so; do
        for soname in $(objdump -p "$bin" | awk '$1 == "NEEDED" { print $2 }'); do
            # "soname => path (address)", or for the dynamic loader "path (address)".
            lib=$(ldd "$bin" | awk -v n="$soname" '$1 == n { print $3 } $2 != "=>" && $1 ~ "/" n "$" { print $1 }')
            [ -n "$lib" ] || lib=/nowhere
            pkg=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "/usr$lib" 2>/dev/null || dpkg -S "${lib#/usr}" 2>/dev/null)
            pkg=${pkg%%:*}
            check "$(basename "$bin") needs $soname, from ${pkg:-no package}, a dependency" grep -q "\b${pkg:-none}\b" <<< "$depends"
        done
    done
    check "package name tavro" grep -q '^ Package: tavro$' "$work/info.txt"
    dpkg-deb -c "$deb" > "$work/contents.txt"
    for f in ./usr/bin/tavro ./usr/bin/tavro-report ./usr/bin/tavro-design ./usr/bin/tavro-batch ./usr/bin/tavro-tune ./usr/share/doc/tavro/copyright \
             ./usr/share/man/man1/tavro.1 ./usr/share/doc/tavro/examples/two-stage-leo.toml \
             ./usr/share/doc/tavro/examples/README.md ./usr/lib/tavro/tavro-plot.so ./usr/share/man/man1/tavro-batch.1 \
             ./usr/lib/python3/dist-packages/tavro/__init__.py; do
        check "package holds $f" grep -q " $f\$" "$work/contents.txt"
    done
    check "package holds the Python module, where Debian's python3 looks" \
        grep -q " ./usr/lib/python3/dist-packages/tavro/_tavro\.cpython-.*\.so\$" "$work/contents.txt"
fi

e2e_finish
