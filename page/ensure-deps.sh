#!/usr/bin/env bash
# Installs the page's npm packages when they are missing or older than the lock file.
set -euo pipefail
cd "$(dirname "$0")"
if [[ ! -d node_modules || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund
fi
