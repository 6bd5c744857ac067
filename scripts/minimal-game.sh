#!/usr/bin/env bash
# Writes the smallest game folder the engine starts on: just its identity.
set -euo pipefail
out=${1:?usage: minimal-game.sh FOLDER}
mkdir -p "$out"
printf '[Version]\r\nProductName=Rovel\r\nCompanyName=Rovel\r\nOriginalFilename=Rovel\r\nComments=\r\n' >"$out/version.ini"
