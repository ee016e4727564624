#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and tries it as a user would
# find it installed, without installing it: unpacks it into a temporary root,
# runs each command-line program's --version and --help from there, downloads
# the demo program with the unpacked quellmark-cli into the unpacked
# virtual-target, validates the desktop entries and renders every manual
# page. Any failure stops it with a nonzero status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The build's output is kept, so that a failed build says why; the last
# line is the package's path.
build_log=$(mktemp "${TMPDIR:-/tmp}/package-build.XXXXXX")
if ! "$root/scripts/package.sh" "$@" >"$build_log" 2>&1; then
  cat "$build_log"
  rm -f "$build_log"
  echo "package-check: FAILED: the package did not build" >&2
  exit 1
fi
deb=$(tail -n 1 "$build_log")
rm -f "$build_log"
echo "=== $deb"
dpkg-deb --info "$deb"

checks=0
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}
ok() {
  checks=$((checks + 1))
  echo "ok: $*"
}

version=$(dpkg-deb --field "$deb" Version)
depends=$(dpkg-deb --field "$deb" Depends)
# The package names alone, each between blanks.
names=" $(sed -E 's/ \([^)]*\)//g; s/,//g' <<<"$depends") "
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6serialport6 libvterm0; do
  [[ "$names" == *" $lib "* ]] || fail "Depends lacks $lib: $depends"
done
ok "Depends: $depends"

unpacked=$(mktemp -d "${TMPDIR:-/tmp}/package-check.XXXXXX")
target_pid=
report=
cleanup() {
  if [ -n "$target_pid" ]; then kill "$target_pid" 2>/dev/null || true; fi
  rm -rf "$unpacked"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$unpacked"
usr=$unpacked/usr
doc=$usr/share/doc/quellmark-marlisk

for f in bin/quellmark bin/quellmark-cli bin/Marlisk bin/marlisk-cli bin/virtual-target \
         share/applications/quellmark.desktop share/applications/marlisk.desktop \
         share/icons/hicolor/scalable/apps/quellmark.svg share/icons/hicolor/scalable/apps/marlisk.svg \
         share/man/man1/quellmark-cli.1.gz share/man/man1/marlisk-cli.1.gz share/man/man1/virtual-target.1.gz \
         share/doc/quellmark-marlisk/README.md share/doc/quellmark-marlisk/examples/demo.hex; do
  [ -e "$usr/$f" ] || fail "the package has no /usr/$f"
done
ok "every program, desktop entry, icon, manual page and document is in the package"

for program in quellmark Marlisk quellmark-cli marlisk-cli virtual-target; do
  missing=$(ldd "$usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program misses libraries: $missing"
done
ok "every program finds its libraries"

for program in quellmark-cli marlisk-cli virtual-target; do
  shown=$("$usr/bin/$program" --version) || fail "$program --version exited $?"
  [ "$shown" = "$program $version" ] || fail "$program --version printed \"$shown\", not \"$program $version\""
  help=$("$usr/bin/$program" --help) || fail "$program --help exited $?"
  [[ "$help" == "Usage: $program "* ]] || fail "$program --help does not begin with its usage: ${help:0:80}"
  [[ "$help" == *--version* ]] || fail "$program --help does not mention --version"
  ok "$program --version: $shown; --help"
done

# The demo download, both sides from the package.
report=$unpacked/target-report.json
exec {target_out}< <(exec "$usr/bin/virtual-target" --mode bootstrap --baud 57600 --report "$report")
target_pid=$!
read -r -t 10 -u "$target_out" device || fail "virtual-target printed no device"
status=0
log=$("$usr/bin/quellmark-cli" --port "$device" --baud 57600 anywhere "$doc/examples/demo.hex") || status=$?
# The board stays until it is told to go; then it writes its report.
kill -TERM "$target_pid" 2>/dev/null || true
wait "$target_pid" 2>/dev/null || true
target_pid=
[ "$status" -eq 0 ] || fail "quellmark-cli exited $status; log:
$log"
[[ "$log" == *"The transmission was successful !"* ]] || fail "no success verdict in the log:
$log"
[ -s "$report" ] || fail "virtual-target wrote no report"
ok "demo download into the unpacked virtual-target: $(printf '%s\n' "$log" | grep -c '   ok') records acknowledged"

for entry in "$usr"/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "$(basename "$entry") does not validate"
  ok "desktop-file-validate $(basename "$entry")"
done

for page in "$usr"/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  warnings=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $name.1 warns: $warnings"
  text=$(MANWIDTH=80 MANPAGER=cat man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || fail "man -l $name.1 has no $section section"
  done
  grep -q "$name $version" <<<"$text" || fail "man -l $name.1 does not name version $version"
  ok "man -l $name.1"
done

echo "package-check: $checks checks passed for $(basename "$deb")"
