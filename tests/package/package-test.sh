#!/bin/sh
# Usage: package-test.sh BUILD_DIR CPACK
# Builds the package, unpacks it into a scratch root (no system install), and checks the
# packaged player: it answers --version, and started from an unrelated folder it finds
# its installed assets and settings, draws its first screen and writes the capture.
set -eu
build=$1
cpack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no .deb made"
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q fonts-noto-cjk || fail "the package does not depend on its fonts"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/arstage usr/bin/arstage-server usr/bin/arstage-markerset usr/bin/arstage-track \
         usr/share/arstage/assets/localization/en.json usr/share/arstage/config/build-settings.json \
         usr/share/doc/arstage-player/README.md; do
  [ -e "$root/$f" ] || fail "missing $f"
done

# From a folder that has nothing to do with the build or the source tree.
mkdir -p "$work/elsewhere"
cd "$work/elsewhere"
player="$root/usr/bin/arstage"
if ! "$player" --help 2>&1 | grep -q -- --capture-dir; then
  # A player without its view yet: it must still start and stop cleanly.
  env -u ARSTAGE_SETTINGS -u DISPLAY "$player" --virtual-clock --max-seconds 3 --data-dir "$work/device" --quiet \
    >"$work/run.txt" 2>&1 || fail "the packaged player did not run: $(cat "$work/run.txt")"
  echo "package test: the packaged player ran from $(pwd)"
  exit 0
fi

"$player" --version >"$work/version.txt" 2>&1 || fail "--version failed: $(cat "$work/version.txt")"
grep -q "arstage" "$work/version.txt" || fail "--version says: $(cat "$work/version.txt")"

# ARSTAGE_SETTINGS unset: the installed build settings are used.
env -u ARSTAGE_SETTINGS -u DISPLAY -u WAYLAND_DISPLAY "$player" --headless --virtual-clock --max-seconds 3 \
  --capture-dir "$work/captures" --data-dir "$work/device" --quiet >"$work/run.txt" 2>&1 ||
  fail "the packaged player did not run: $(cat "$work/run.txt")"
png=$(ls "$work"/captures/*.png 2>/dev/null | head -n 1)
[ -n "$png" ] || fail "no capture written: $(cat "$work/run.txt")"
grep -q '"scene"' "$work/captures/captures.jsonl" || fail "captures.jsonl has no scene"
# A drawn screen, not an empty frame: the PNG holds more than a few hundred bytes.
[ "$(wc -c <"$png")" -gt 2000 ] || fail "the capture $png is nearly empty"
echo "package test: the packaged player ran from $(pwd) and wrote $(basename "$png")"
