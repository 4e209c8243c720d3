# demo: the configuration store: a write, the read back, where sections live, the "Missing Section" record
set -euo pipefail
# zvsctl is a 64-bit program; "wine reg" shows the 32-bit view unless told otherwise.
reg_show() { "$root/scripts/wine-run" reg query "$@" /reg:64 2>/dev/null | tr -d '\r' | sed '/^$/d'; }
key='HKLM\Software\Vorlo\Brontavix4\Shared'

echo "platform: $(zvsctl is-nt)   base path: $(zvsctl base-path)"
echo "\$ zvsctl profile set Device Interval 1500"
zvsctl profile set Device Interval 1500
echo "\$ zvsctl profile get Device Interval"
zvsctl profile get Device Interval
echo "the registry holds it as the default value of an entry key:"
reg_show "$key\\Device\\Interval"

for section in "Device" "window placement/Main" "setup" "PUBLIC/Extra" "Devices"; do
  echo
  echo "\$ zvsctl profile where \"$section\""
  zvsctl profile where "$section"
done

echo
echo "an unlisted section is recorded before any operation on it, a read included:"
echo "\$ zvsctl profile get Devices Interval 250"
zvsctl profile get Devices Interval 250
reg_show "$key\\Missing Section" /s

# Leave the prefix as it was: the entry, then the record of the unlisted name.
zvsctl profile del Device Interval
echo "\$ zvsctl profile drop Devices"
zvsctl profile drop Devices
