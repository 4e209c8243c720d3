# demo: streams through the zero-copy buffer between two threads, verified byte by byte
set -euo pipefail
echo "-- 64 MiB in 64 KiB extents through a 256 KiB ring (the default)"
zvsctl stream 64
echo "-- 256 MiB in 256 KiB extents through a 1 MiB ring"
zvsctl stream 256 1048576 262144
echo "-- 8 MiB in 1 KiB extents through a 4 KiB ring: every wait is a wine server round trip"
zvsctl stream 8 4096 1024
