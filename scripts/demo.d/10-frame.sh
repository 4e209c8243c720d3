# demo: the library, its exports, and tracing to a log file and to the viewer
set -euo pipefail
zvsctl info | head -12
