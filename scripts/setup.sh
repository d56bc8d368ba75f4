#!/usr/bin/env bash
# Fresh Debian 12 machine to a built suite: installs what is missing, builds every program
# into build/bin and runs a short demo of the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
scripts/demo.sh build/bin
