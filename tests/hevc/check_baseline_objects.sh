#!/usr/bin/env bash
# Usage: check_baseline_objects.sh CONTROL_OBJECT OBJECT...
# The portable code must run on baseline x86-64 whatever the compiler chose to
# inline, so an object outside simd/ fails when it holds a VEX- or
# EVEX-encoded instruction or one of SSSE3 / SSE4. CONTROL_OBJECT is built
# with -mavx and the SSE4.1 objects under simd/ must show their instructions,
# so the check cannot pass by seeing nothing. Objects under simd/ must define
# no weak function: such a body (an inline function, a template instance)
# could be the copy the linker keeps for portable callers.
set -euo pipefail

# Prints "vex <insn>" and "sse4 <insn>" for the offending instructions of an object.
classify() {
  objdump -d "$1" 2>/dev/null | awk -F'\t' '
    NF >= 3 && $1 ~ /:$/ {
      bytes = $2; sub(/^[ ]+/, "", bytes); insn = $3
      split(bytes, b, " ")
      m = insn; sub(/[ ].*/, "", m)
      # In 64-bit code c4/c5 start a VEX prefix and 62 an EVEX prefix.
      if (b[1] == "c4" || b[1] == "c5" || b[1] == "62" ||
          (m ~ /^v/ && m !~ /^(verr|verw|vmcall|vmlaunch|vmresume|vmxoff|vmxon|vmread|vmwrite|vmptrld|vmptrst|vmclear|vmfunc|vmrun|vmload|vmsave|vmmcall)$/))
        print "vex " insn
      else if (m ~ /^(pmulld|pmuldq|pmin(sb|sd|uw|ud)|pmax(sb|sd|uw|ud)|pmov[sz]x[bwd][wdq]|ptest|pblendw|pblendvb|blendv?p[sd]|pextr[bdq]|pinsr[bdq]|extractps|insertps|round[ps][sd]|dpp[sd]|mpsadbw|phminposuw|packusdw|pcmpeqq|pcmpgtq|movntdqa|pshufb|ph(add|sub)(w|d|sw)|pabs[bwd]|palignr|pmaddubsw|pmulhrsw|psign[bwd]|pcmp[ei]str[im]|crc32[bwlq]?)$/)
        print "sse4 " insn
    }'
}

control=$1
shift
if ! classify "$control" | grep -q '^vex '; then
  echo "control object $control shows no VEX instruction: the check is blind" >&2
  exit 1
fi
status=0
checked=0
simd_sse4=0
for obj in "$@"; do
  case "$obj" in
    */simd/*)
      weak=$(nm -C --defined-only "$obj" | awk '$2 == "W"' | head -3)
      if [ -n "$weak" ]; then
        echo "shared-linkage symbols in SIMD object $obj:" >&2
        echo "$weak" >&2
        status=1
      fi
      if classify "$obj" | grep -q '^sse4 '; then
        simd_sse4=1
      fi
      continue ;;
  esac
  checked=$((checked + 1))
  found=$(classify "$obj" | head -3)
  if [ -n "$found" ]; then
    echo "instructions beyond baseline x86-64 in $obj:" >&2
    echo "$found" >&2
    status=1
  fi
done
[ "$checked" -gt 0 ] || { echo "no portable objects checked" >&2; exit 1; }
if [ "$simd_sse4" -eq 0 ]; then
  echo "no SIMD object shows an SSE4 instruction: the check is blind" >&2
  exit 1
fi
echo "checked $checked portable objects"
exit $status
