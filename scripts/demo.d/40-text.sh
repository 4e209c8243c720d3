# demo: number formatting and phone numbers turned into dial strings
set -euo pipefail
show() { printf '  zvsctl %-34s -> ' "$*"; zvsctl "$@" 2>&1 || echo "  (exit status $?)"; }
echo "numbers (decimal without and with leading zeros, hexadecimal):"
show int2str 42
show int2str 42 5
show int2str -1
show int2hex 255 4
echo "phone numbers (PREFIX NUMBER TYPE; - is no prefix; <A5> is the dot byte 0xA5):"
show phone - 03-1234-5678 0
show phone 0 "(03)1234-5678" 0
show phone 9P 123 0
show phone R 123.45, 3
show phone R 123.45, 25
show phone - "*72#,1P2PP" 0
show phone - T12T3 3
echo "and one the library refuses (nothing left to dial):"
show phone - ,,, 0
