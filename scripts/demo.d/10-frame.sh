# demo: the library, its exports, and tracing to a log file and to the viewer
set -euo pipefail
prog_unix="$WINEPREFIX/drive_c/zvsdemo"
rm -rf "$prog_unix"; mkdir -p "$prog_unix"
common='HKLM\SOFTWARE\Vorlo\RovuzoRUR1\Shared\Common'

echo "--- zvsctl info (first lines)"
zvsctl info | head -8

echo "--- debug settings: program folder C:\\zvsdemo, master switch on, level 1, ZvsMgr on"
wreg delete 'HKLM\SOFTWARE\Vorlo\RovuzoRUR1' /f || true
wreg add "$common" /v ProgramFolder /d 'C:\zvsdemo' /f
wreg add "$common\\Debug" /v Zvdbwin /t REG_DWORD /d 1 /f
wreg add "$common\\Debug" /v level /t REG_DWORD /d 1 /f
wreg add "$common\\Debug" /v ZvsMgr /t REG_DWORD /d 1 /f

echo "--- three traces: level 1 and 2 pass, level 0 is below the threshold"
zvsctl trace 0x0008 ZvsMgr 1 "device manager started"
zvsctl trace 0x0008 ZvsMgr 0 "this line is filtered out"
zvsctl trace 0x0008 ZvsMgr 2 "second run appends to the same log"
echo "--- C:\\zvsdemo\\ZvsMgr.log"
tr -d '\r' < "$prog_unix/ZvsMgr.log"

echo "--- with Zvdbwin.exe in the program folder, lines go to the viewer instead"
cp "$ZVS_BIN/Zvdbwin.exe" "$prog_unix/Zvdbwin.exe"
"$root/scripts/wine-run" "$ZVS_BIN/Zvdbwin.exe" --out 'C:\zvsdemo\viewer.txt' ZvsMgr > "$prog_unix/viewer-console.txt" 2>&1 &
viewer=$!
for _ in $(seq 1 200); do grep -q serving "$prog_unix/viewer-console.txt" 2>/dev/null && break; sleep 0.05; done
zvsctl trace 0x0008 ZvsMgr 1 "hello, viewer"
for _ in $(seq 1 200); do [ -s "$prog_unix/viewer.txt" ] && break; sleep 0.05; done
echo "--- what the viewer printed"
tr -d '\r' < "$prog_unix/viewer-console.txt"
kill "$viewer" 2>/dev/null || true
wait "$viewer" 2>/dev/null || true
wreg delete 'HKLM\SOFTWARE\Vorlo\RovuzoRUR1' /f || true
