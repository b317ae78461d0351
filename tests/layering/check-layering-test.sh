#!/bin/sh
# The layering check passes a tree that keeps the layering and fails each kind of breach.
# Usage: check-layering-test.sh PATH_TO_CHECK_LAYERING
set -eu
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each case runs the check, a few hundred short processes: on a loaded machine each waits
# for its turn on a core, and one after the other they take minutes. The cases run side by
# side, each writing its outcome to results/NAME; the summary reads them at the end.
mkdir "$work/results"

# make_tree NAME: a small tree that keeps the layering.
make_tree() {
  t="$work/$1/src"
  mkdir -p "$t/engine/services" "$t/platform/http" "$t/platform/web" "$t/server" "$t/drivers/render" "$t/scenes"
  printf '#pragma once\n#include <string>\n' >"$t/engine/services/WebForm.h"
  printf '#include <curl/curl.h>\n#include "engine/services/WebForm.h"\n' >"$t/platform/http/Transport.cpp"
  printf '#include "engine/services/WebForm.h"\n#include <nlohmann/json.hpp>\n' >"$t/server/Client.cpp"
  printf '#include "platform/render/DrawList.h"\n' >"$t/drivers/render/Scene.h"
  printf '#include "platform/http/Transport.h"\n#include "server/Client.h"\n' >"$t/scenes/Wiring.cpp"
  printf '#include <emscripten/fetch.h>\n#include "engine/services/WebForm.h"\n#include <GLES3/gl3.h>\n' >"$t/platform/web/Fetch.cpp"
  echo "$t"
}

# expect NAME WANT_RC [FILE TEXT]: builds a tree, adds FILE with TEXT, runs the check (in
# the background).
expect() {
  expect_now "$@" >"$work/results/$1" 2>&1 &
}
expect_now() {
  name=$1 want=$2
  t=$(make_tree "$name")
  if [ $# -ge 4 ]; then
    mkdir -p "$(dirname "$t/$3")"
    printf '%s\n' "$4" >>"$t/$3"
  fi
  rc=0
  sh "$check" "$t" >"$work/$name.out" 2>&1 || rc=$?
  if [ "$rc" -ne "$want" ]; then
    echo "FAIL $name: exit $rc, wanted $want"
    cat "$work/$name.out"
  else
    echo "ok   $name"
  fi
}

expect clean 0
expect subsystem-includes-platform 1 server/Bad.cpp '#include "platform/http/Transport.h"'
expect subsystem-includes-curl 1 notices/Bad.h '#include <curl/curl.h>'
expect subsystem-includes-opencv 1 ar/Bad.cpp '  #  include <opencv2/core.hpp>'
expect subsystem-includes-ffmpeg 1 drivers/Bad.cpp '#include <libavformat/avformat.h>'
expect subsystem-includes-zxing 1 qr/Bad.cpp '#include <ZXing/ReadBarcode.h>'
expect subsystem-includes-openssl 1 stamp/Bad.cpp '#include <openssl/evp.h>'
expect renderer-only-for-render 1 drivers/Other.cpp '#include "platform/render/DrawList.h"'
expect platform-includes-subsystem 1 platform/http/Bad.cpp '#include "server/Client.h"'
expect platform-includes-scene 1 platform/http/Bad2.cpp '#include "scenes/Wiring.h"'
expect engine-includes-platform 1 engine/Bad.cpp '#include "platform/http/Transport.h"'
expect engine-includes-subsystem 1 engine/Bad2.h '#include "shell/Popup.h"'
expect subsystem-includes-emscripten 1 server/Bad.cpp '#include <emscripten/fetch.h>'
expect scene-includes-emscripten 1 scenes/Bad.cpp '#include <emscripten.h>'
expect app-includes-emscripten 1 app/Bad.cpp '#include <emscripten/html5.h>'
expect desktop-backend-includes-emscripten 1 platform/http/Bad.cpp '#include <emscripten/fetch.h>'
expect web-backend-includes-curl 1 platform/web/Bad.cpp '#include <curl/curl.h>'
expect web-backend-includes-sdl 1 platform/web/Bad.cpp '#include <SDL2/SDL.h>'
expect web-backend-includes-desktop-backend 1 platform/web/Bad.cpp '#include "platform/window/AppWindow.h"'
expect web-backend-includes-portable-backend 0 platform/web/Ok.cpp '#include "platform/fs/AtomicFile.h"'
expect commented-include-is-fine 0 server/Note.cpp '// #include "platform/http/Transport.h"'
# The subsystem layers of docs/engine.md: downwards only, never sideways or up.
expect higher-includes-lower 0 ar/Session.cpp '#include "drivers/IDriver.h"'
expect includes-own-subfolder 0 ar/markerdb/Db.cpp '#include "ar/tracker/Camera.h"'
expect top-includes-bottom 0 onboarding/Flow.cpp '#include <ui/EZLerp.h>'
expect lower-includes-higher 1 drivers/Bad.cpp '#include "ar/MarkerController.h"'
expect bottom-includes-top 1 server/client/Bad.cpp '#include "onboarding/UserManager.h"'
expect same-layer-includes-sibling 1 qr/Bad.cpp '#include "notices/NoticeContentCanvas.h"'
expect angled-include-upwards 1 shell/Bad.h '#include <analytics/AnalyticsSender.h>'
expect subsystem-includes-scene 1 ar/Bad.cpp '#include "scenes/Wiring.h"'
expect subsystem-includes-app 1 onboarding/Bad.cpp '#include "app/AppSetup.h"'

# The breach names the file and line it is on.
names_the_line() {
  t=$(make_tree where)
  printf '#include <string>\n#include "platform/http/Transport.h"\n' >"$t/server/Where.cpp"
  # (Through a file: `grep -q` on a pipe would end the check by SIGPIPE, before its cleanup.)
  sh "$check" "$t" >"$work/where.out" 2>&1 || true
  if grep -q 'src/server/Where.cpp:2:' "$work/where.out"; then
    echo "ok   names-the-line"
  else
    echo "FAIL names-the-line"
  fi
}
names_the_line >"$work/results/names-the-line" 2>&1 &

# The order is read from the table in docs/engine.md beside the check: a copy of the check
# whose table lacks a folder, or that finds no table, refuses to judge (exit 2, naming it).
# expect_table NAME WORD TABLE_ROWS: runs a copy of the check beside a doc with those rows
# (none: no doc) and wants it to refuse with a message that holds WORD.
expect_table() {
  expect_table_now "$@" >"$work/results/$1" 2>&1 &
}
expect_table_now() {
  name=$1 word=$2
  shift
  mkdir -p "$work/$name/scripts" "$work/$name/docs"
  cp "$check" "$work/$name/scripts/check-layering"
  if [ -n "$2" ]; then
    printf '# Engine\n\n## Subsystem layers\n| layer | folders | for |\n|---|---|---|\n%s\n\n## Next\n| 9 | ui | not the table |\n' \
      "$2" >"$work/$name/docs/engine.md"
  fi
  t=$(make_tree "$name-tree")
  rc=0
  sh "$work/$name/scripts/check-layering" "$t" >"$work/$name.out" 2>&1 || rc=$?
  if [ "$rc" -eq 2 ] && grep -q "$word" "$work/$name.out"; then
    echo "ok   $name"
  else
    echo "FAIL $name: exit $rc, wanted 2 naming $word"
    cat "$work/$name.out"
  fi
}
expect_table no-table engine.md ''
expect_table folder-missing ui "| 2 | server, ar, drivers, qr, stamp, library, onboarding, notices, analytics, capture, shell | all |"
expect_table folder-twice ui "| 1 | ui | a |
| 2 | server, ar, drivers, qr, stamp, library, onboarding, notices, analytics, capture, shell, ui | b |"

wait
failures=0
for r in "$work"/results/*; do
  if grep -q '^ok ' "$r"; then
    cat "$r"
  else
    cat "$r" >&2
    failures=$((failures + 1))
  fi
done
echo "$(ls "$work/results" | wc -l) cases, $failures failed"
[ "$failures" -eq 0 ]
