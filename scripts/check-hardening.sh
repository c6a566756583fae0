#!/usr/bin/env bash
# Checks that a release hearthd carries its hardening: a position-independent
# executable, full RELRO (read-only relocations bound at start), stack
# canaries and the checked (_chk) forms of the C library's buffer functions.
set -euo pipefail
bin=${1:?usage: check-hardening.sh HEARTHD}
fail() { echo "hardening: $bin: $*" >&2; exit 1; }
header=$(readelf -h "$bin") segments=$(readelf -lW "$bin") dynamic=$(readelf -d "$bin")
symbols=$(nm -D "$bin")
grep -q 'Type:.*DYN' <<<"$header" || fail "not a PIE"
grep -q GNU_RELRO <<<"$segments" || fail "no RELRO segment"
grep -q 'FLAGS.*NOW' <<<"$dynamic" || fail "relocations not bound at start (no BIND_NOW)"
grep -q ' U __stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -q '_chk@' <<<"$symbols" || fail "no FORTIFY_SOURCE checks"
echo "hardening: $bin: PIE, full RELRO, stack protector, FORTIFY_SOURCE"
