#!/usr/bin/env bash
# The plug-in exports the five NPAPI entry points and nothing else.
set -euo pipefail
plugin=$1
exported=$(nm -D --defined-only "$plugin" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sort | tr '\n' ' ')
expected="NP_GetEntryPoints NP_GetMIMEDescription NP_GetValue NP_Initialize NP_Shutdown "
if [ "$exported" != "$expected" ]; then
  echo "exported: $exported"
  echo "expected: $expected"
  exit 1
fi
if readelf -d "$plugin" | grep -q NEEDED.*libqomet; then
  echo "plug-in depends on itself?"; exit 1
fi
readelf -d "$plugin" | grep -q 'RUNPATH.*\$ORIGIN/../../qomet' || { echo "installed run path missing"; exit 1; }
echo "exports OK"
