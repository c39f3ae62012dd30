#!/usr/bin/env bash
# tavro-design's command line: exit status 0, 1 or 2, one-line messages
# that name the file, line and key, files written whole or not at all, and
# the round trip from answers to a design file and back.
# Usage: test_command_line.sh PATH-TO-TAVRO-DESIGN SOURCE-DIR WORK-DIR
set -u
TD=$(realpath "$1")
SRC=$2
WORK=$3
. "$SRC/tests/e2e/check.sh"
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
EX=$SRC/examples

# run ARGS...: run tavro-design; status in rc, output in out.txt and err.txt.
run() {
    "$TD" "$@" > out.txt 2> err.txt
    rc=$?
}
err_is() { [ "$(cat err.txt)" = "$1" ]; }
out_has() { grep -qF -- "$1" out.txt; }
err_has() { grep -qF -- "$1" err.txt; }
# no_raw_controls FILE: no control character but the line ends (C0, DEL, C1,
# U+2028 and U+2029) in the file.
no_raw_controls() { ! LC_ALL=C grep -qP '[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]|\xe2\x80[\xa8\xa9]' "$1"; }

# ---- help, version, command-line mistakes ----
run --help
check "--help: status 0" [ $rc -eq 0 ]
check "--help: names the three commands" bash -c "grep -q answers out.txt && grep -q import out.txt && grep -q check out.txt"
run --version
check "--version: status 0 and the version" bash -c "[ $rc -eq 0 ] && grep -Eq '^tavro-design [0-9]+\.[0-9]+\.[0-9]+$' out.txt"
run check --help
check "check --help: names --json" bash -c "[ $rc -eq 0 ] && grep -q -- --json out.txt"
for args in "" "frob" "answers" "answers --mode fast $EX/builtin.toml" "check --bogus $EX/builtin.toml" \
            "import" "answers $EX/builtin.toml $EX/builtin.toml"; do
    run $args
    check "'$args': status 2 and a message" bash -c "[ $rc -eq 2 ] && grep -q '^tavro-design: ' err.txt"
    check "'$args': one line, with the hint" bash -c "[ \$(wc -l < err.txt) -eq 1 ] && grep -q '(see tavro-design --help)$' err.txt"
done
for args in "--bogus" "check --bogus $EX/builtin.toml" "import --bogus"; do
    run $args
    check "'$args': the unknown option named as itself" err_has "tavro-design: unknown option '--bogus'"
done

run frob
check "an unknown command is named" err_has "tavro-design: unknown command 'frob': the commands are answers, import and check"

# ---- answers ----
run answers --mode instant "$EX/two-stage-leo.toml"
check "answers: status 0" [ $rc -eq 0 ]
check "answers --mode instant: the example's answer file" cmp -s out.txt "$EX/two-stage-leo.txt"
run answers "$EX/two-stage-leo.toml"
check "answers: real time by default" bash -c "[ \"\$(sed -n 2p out.txt)\" = 1 ] && [ \"\$(sed 2d out.txt)\" = \"\$(sed 2d '$EX/two-stage-leo.txt')\" ]"
run answers missing.toml
check "answers, missing file: status 1, file and reason" \
    bash -c "[ $rc -eq 1 ] && [ \"\$(cat err.txt)\" = 'tavro-design: missing.toml: cannot read it: No such file or directory' ]"
sed 's/^thrust_n = 50000 .*/thrust = 50000/' "$EX/sounding-rocket.toml" > typo.toml
run answers typo.toml
check "answers, misspelt key: status 1, nothing on stdout" bash -c "[ $rc -eq 1 ] && [ ! -s out.txt ]"
check "answers, misspelt key: file, line, key and the nearest key" \
    err_is "tavro-design: typo.toml:23: stage[1].thrust: unknown key in [[stage]]; the nearest known key is 'thrust_n'"
run answers --mode instant "$EX/builtin.toml"
check "answers: a full write to a full device fails with status 1" \
    bash -c "'$TD' answers '$EX/builtin.toml' > /dev/full 2> full.txt; [ \$? -eq 1 ] && grep -q '^tavro-design: cannot write standard output: No space left on device$' full.txt"

# ---- import ----
run import "$EX/sounding-rocket.txt" -o sounding.toml
check "import -o: status 0, nothing on stdout" bash -c "[ $rc -eq 0 ] && [ ! -s out.txt ] && [ ! -s err.txt ]"
check "import -o: no temporary file left" [ ! -e sounding.toml.tmp ]
run answers --mode instant sounding.toml
check "import then answers: the same answers" cmp -s out.txt "$EX/sounding-rocket.txt"
run import "$EX/builtin-instant.txt"
check "import of answer 1: the built-in vehicle" bash -c "[ $rc -eq 0 ] && grep -q '^name = \"ARIANE I\"$' out.txt"
check "import: a comment with the unit of a key" out_has "thrust_n = 2826600              # engine thrust, N"
printf '2\n2\n0.1\n400000\n1\n' > short.txt
run import short.txt -o short.toml
check "import, answers that stop early: status 1 and the message" \
    bash -c "[ $rc -eq 1 ] && [ \"\$(cat err.txt)\" = 'tavro-design: short.txt: the answers end before the set-up is complete' ]"
check "import, answers that stop early: no file written" bash -c "[ ! -e short.toml ] && [ ! -e short.toml.tmp ]"
run import "$EX/winged-stage.txt" -o no/such/dir/w.toml
check "import -o into a missing folder: status 1, file and reason" \
    bash -c "[ $rc -eq 1 ] && grep -q '^tavro-design: cannot write no/such/dir/w.toml: No such file or directory$' err.txt"
cp "$EX/sounding-rocket.txt" own.txt
ln -s own.txt own-link.txt
for o in own.txt ./own.txt own-link.txt; do
    run import own.txt -o $o
    check "import -o $o, its own answers: status 2, one line with the hint, the answers kept" \
        bash -c "[ $rc -eq 2 ] && [ \$(wc -l < err.txt) -eq 1 ] && grep -q '^tavro-design: -o $o is .*: it would be destroyed (see tavro-design --help)$' err.txt && cmp -s own.txt '$EX/sounding-rocket.txt'"
done
run import missing.txt
check "import, missing file: status 1" bash -c "[ $rc -eq 1 ] && grep -q '^tavro-design: missing.txt: cannot read it' err.txt"
: > empty.txt
printf '\n\n  \n' > blank.txt
for f in empty blank; do
    run import $f.txt -o $f.toml
    check "import of $f.txt: status 1, it holds no answers at all" \
        bash -c "[ $rc -eq 1 ] && grep -q '^tavro-design: $f.txt: holds no answers at all' err.txt && [ ! -e $f.toml ]"
done

# ---- check ----
run check "$EX/builtin.toml"
check "check: status 0, no warnings" bash -c "[ $rc -eq 0 ] && [ ! -s err.txt ]"
check "check: the total ideal delta-v" out_has "total ideal Δv: 12255.9 m/s (12.26 km/s)"
check "check: the rule of thumb" out_has "rule of thumb: a low Earth orbit usually takes about 9.3 to 9.5 km/s"
run check --json "$EX/builtin.toml"
check "check --json: status 0 and the documented keys" \
    bash -c "[ $rc -eq 0 ] && for k in errors warnings stages total_delta_v_m_s ignition_mass_kg burnout_mass_kg burn_time_s twr_ignition twr_burnout delta_v_m_s; do grep -q \"\\\"\$k\\\":\" out.txt || exit 1; done"
run check "$EX/winged-stage.toml"
check "check, a warning: status 0, file, line, key" \
    bash -c "[ $rc -eq 0 ] && grep -q '^tavro-design: .*/winged-stage.toml:24: warning: stage\[1\].thrust_n: thrust-to-weight' err.txt"
sed -e 's/^isp_s = 230 .*/isp_s = 0/' -e 's/^end_s = 50/end_s = 0/' "$EX/sounding-rocket.toml" > bad.toml
run check bad.toml
check "check, two errors: status 1, one line each, in file order" \
    bash -c "[ $rc -eq 1 ] && [ \"\$(cat err.txt)\" = \"tavro-design: bad.toml:22: stage[1].isp_s: the Isp must be above 0 s, not 0
tavro-design: bad.toml:31: pitch[1].end_s: a segment's end time must differ from its start time (both 0 s)\" ]"
run check --json bad.toml
check "check --json, errors: status 1, line and key in JSON" \
    bash -c "[ $rc -eq 1 ] && grep -q '\"key\": \"stage\[1\].isp_s\"' out.txt && grep -q '\"line\": 31' out.txt"

run check --json missing.toml
check "check --json, missing file: status 1, the reason as JSON, nothing on stderr" \
    bash -c "[ $rc -eq 1 ] && [ ! -s err.txt ] && [ \"\$(jq -r '.errors[0].message' out.txt)\" = 'cannot read it: No such file or directory' ] && [ \"\$(jq -r '.file' out.txt)\" = missing.toml ]"
# Mistakes told as what they are: table of file text and the one line wanted.
printf 'name = "abc\ntime_step_s = 0.1\n' > mistake-1.toml
printf 'name = "abc' > mistake-2.toml
printf 'name = "x"\n[start]\nthrust = 5\n' > mistake-3.toml
# A first stage of 2.7e14 N at Isp 280 s spends 9.83e9 kg a 0.1 s step: its
# 3e10 kg last four steps, and the overburn warning quotes 9.83e9 kg.
sed -e '0,/^thrust_n = .*/s//thrust_n = 2.7e14/' -e '0,/^propellant_mass_kg = .*/s//propellant_mass_kg = 3e10/' \
    -e '0,/^structure_mass_kg = .*/s//structure_mass_kg = 1e10/' "$EX/two-stage-leo.toml" > mistake-4.toml
{ cat "$EX/two-stage-leo.toml"; printf '[guidance]\nperiapsis_km = 250\napoapsis_km = 250\ncycle_s = 1e39\n'; } > mistake-5.toml
while IFS='|' read -r n want; do
    run check "mistake-$n.toml"
    check "check, mistake $n: status, and '$want'" bash -c "grep -qF -- \"\$1\" err.txt" _ "$want"
done <<'EOF2'
1|mistake-1.toml:1: unterminated string: its closing quote is missing on this line
2|mistake-2.toml:1: unterminated string: its closing quote is missing on this line
3|mistake-3.toml:3: start.thrust: unknown key in [start]; the nearest key of the format is 'thrust_n', in [[stage]] (the nearest of [start] is 'altitude_m')
5|mistake-5.toml:59: guidance.cycle_s: the cycle must be at most 3600 s, not 1e+39
4|(up to 9.83e+09 kg) is dropped with the stage
EOF2
check "check: no warning quotes a number of 10 digits or more" bash -c "! grep -Eq '[0-9]{10}' err.txt"

# What a message quotes of its input is escaped: each message one line, no
# byte that drives the terminal. Table: file text, command, the first line wanted.
printf '"evil\\nkey\\u001b[31mRED" = 1\n' > evil-1.toml
printf '"a\\u0085b\\u009b31m\\u2028" = 1\nname = "x"\n' > evil-2.toml
while IFS='|' read -r n cmd want; do
    run $cmd "evil-$n.toml"
    check "$cmd, quoted key $n: status 1, '$want' first" bash -c "[ $rc -eq 1 ] && [ \"\$(head -n 1 err.txt)\" = \"\$1\" ]" _ "$want"
    check "$cmd, quoted key $n: every line a whole message" \
        bash -c "[ -s err.txt ] && ! grep -vq '^tavro-design: evil-$n.toml:[0-9]*: ' err.txt"
    check "$cmd, quoted key $n: no control character" no_raw_controls err.txt
done <<'EOF3'
1|check|tavro-design: evil-1.toml:1: evil\nkey\x1b[31mRED: unknown key in the top level; the nearest known key is 'time_step_s'
1|answers|tavro-design: evil-1.toml:1: evil\nkey\x1b[31mRED: unknown key in the top level; the nearest known key is 'time_step_s'
2|check|tavro-design: evil-2.toml:1: a\u0085b\u009b31m\u2028: unknown key in the top level; the nearest known key is 'name'
EOF3
# A dotted key of 32 001 segments (a 64 KB line) on a 1 MB stack: refused
# before the TOML library would recurse through it.
{ printf 'a.%.0s' $(seq 32000); printf 'a = 1\n'; } > deep.toml
(ulimit -s 1024 && exec "$TD" check deep.toml) > out.txt 2> err.txt
rc=$?
check "check of keys nested 32 001 deep on a 1 MB stack: status 1 and the limit" \
    bash -c "[ $rc -eq 1 ] && [ \"\$(cat err.txt)\" = 'tavro-design: deep.toml:1: keys, tables and arrays nested more than 32 levels deep (a design nests 5 at most); the TOML library cannot read them safely' ]"
run check $'odd\nname\x1b.toml'
check "check, a file name with a line end and an escape: one line, escaped" \
    err_is 'tavro-design: odd\nname\x1b.toml: cannot read it: No such file or directory'

# ---- the documentation's annotated example ----
awk '/^```toml$/ { on = 1; next } /^```$/ { on = 0 } on' "$SRC/docs/design-format.md" > doc.toml
run check doc.toml
check "the annotated example of docs/design-format.md is a valid design" bash -c "[ $rc -eq 0 ] && [ -s doc.toml ]"
check "... with the built-in's first stage" out_has "1       208597.0       62317.0"

e2e_finish
