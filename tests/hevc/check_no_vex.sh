#!/usr/bin/env bash
# Usage: check_no_vex.sh CONTROL_OBJECT OBJECT...
# Fails when an object outside simd/ holds a VEX- or EVEX-encoded instruction:
# the portable code must run on baseline x86-64 whatever the compiler chose to
# inline. CONTROL_OBJECT is built with -mavx and must be found, so the check
# cannot pass by seeing nothing. Objects under simd/ must define no weak or
# unique symbol: such a body (an inline function, a template instance) could
# be the copy the linker keeps for portable callers.
set -euo pipefail
vex_lines() {
  # In 64-bit code c4/c5 start a VEX prefix and 62 an EVEX prefix; the
  # mnemonic test catches them when objdump prints no raw bytes.
  objdump -d "$1" 2>/dev/null | awk -F'\t' '
    NF >= 3 && $1 ~ /:$/ {
      bytes = $2; sub(/^[ ]+/, "", bytes); insn = $3
      split(bytes, b, " ")
      m = insn; sub(/[ ].*/, "", m)
      if (b[1] == "c4" || b[1] == "c5" || b[1] == "62" ||
          (m ~ /^v/ && m !~ /^(verr|verw|vmcall|vmlaunch|vmresume|vmxoff|vmxon|vmread|vmwrite|vmptrld|vmptrst|vmclear|vmfunc|vmrun|vmload|vmsave|vmmcall)$/))
        print insn
    }'
}
control=$1
shift
if [ -z "$(vex_lines "$control")" ]; then
  echo "control object $control shows no VEX instruction: the check is blind" >&2
  exit 1
fi
status=0
checked=0
for obj in "$@"; do
  case "$obj" in
    */simd/*)
      weak=$(nm -C --defined-only "$obj" | awk '$2 ~ /^[WVu]$/' | head -3)
      if [ -n "$weak" ]; then
        echo "shared-linkage symbols in SIMD object $obj:" >&2
        echo "$weak" >&2
        status=1
      fi
      continue ;;
  esac
  checked=$((checked + 1))
  found=$(vex_lines "$obj" | head -3)
  if [ -n "$found" ]; then
    echo "VEX instruction in $obj:" >&2
    echo "$found" >&2
    status=1
  fi
done
[ "$checked" -gt 0 ] || { echo "no objects checked" >&2; exit 1; }
echo "checked $checked objects"
exit $status
