#!/bin/sh
# Each installed program's shared libraries (ldd) against its allow-list, and `--version`
# of each loading nothing beyond them (LD_DEBUG shows libraries opened at run time too).
# Usage: linked-libraries.sh ALLOW_LIST PROGRAM...
set -u
list=$1
shift
status=0
runtime='linux-vdso|ld-linux-x86-64|libc|libm|libgcc_s|libstdc\+\+|libasan|libubsan|libarstage_.*'
allowed_for() {
  name=$1
  line=$(grep -E "^$name:" "$list" | sed "s/^$name://")
  if [ -z "$line" ]; then
    return 1
  fi
  for item in $line; do
    group=$(grep -E "^group $item:" "$list" | sed "s/^group $item://")
    if [ -n "$group" ]; then echo "$group"; else echo "$item"; fi
  done | tr ' ' '\n' | grep -v '^$' | sort -u
}
# Every library any program may load: in the sanitizer build the subsystems are shared
# libraries, each linking what its own code needs, so a program loads what its subsystems
# link, used or not; there each program is held to the product's list.
all_allowed() {
  for n in $(grep -E '^[a-z][a-z0-9-]*:' "$list" | sed 's/:.*//'); do allowed_for "$n"; done | sort -u
}
for program in "$@"; do
  name=$(basename "$program")
  if ! allowed=$(allowed_for "$name"); then
    echo "FAIL $name: no allow-list entry in $list"
    status=1
    continue
  fi
  if ldd "$program" | grep -q 'libarstage_'; then
    allowed=$(all_allowed)
  fi
  pattern="^($runtime|$(echo "$allowed" | sed 's/+/\\+/g' | paste -sd'|'))\$"
  libs=$(ldd "$program" | awk '{print $1}' | sed 's|.*/||; s/\.so.*//')
  if ldd "$program" | grep -q "not found"; then
    echo "FAIL $name: $(ldd "$program" | grep "not found" | paste -sd' ')"
    status=1
  fi
  extra=$(echo "$libs" | grep -Ev "$pattern" | paste -sd' ')
  if [ -n "$extra" ]; then
    echo "FAIL $name links libraries outside its allow-list: $extra"
    status=1
  fi
  opened=$(LD_DEBUG=files "$program" --version 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\) \[[0-9]*\];  \(needed by\|dynamically loaded by\).*/\1/p' |
           sed 's|.*/||; s/\.so.*//' | sort -u)
  extra=$(echo "$opened" | grep -v '^$' | grep -Ev "$pattern" | paste -sd' ')
  if [ -n "$extra" ]; then
    echo "FAIL $name --version loads libraries outside its allow-list: $extra"
    status=1
  fi
  echo "$name: $(echo "$libs" | wc -l) libraries"
done
exit $status
