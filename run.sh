#!/usr/bin/env bash
# Installs what is missing, builds Release and starts corvanex.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCVX_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
if [ ! -x build-release/app/corvanex ]; then
  echo "corvanex: the program is not built yet (its application shell is still to come); the libraries and tools are in build-release/."
  exit 0
fi
cd build-release/app
exec ./corvanex "$@"
