#!/usr/bin/env bash
# Builds a fresh clone that lies in a 0700 directory (as one under /root does) with
# Unix Makefiles, and runs there the tests that depend on where the tree lies and on
# the generator: the console run as another user, every program's --help, --version
# and wrong command line, the docs against the programs, the alert scripts. A few
# minutes; needs no terminal and no standard input.
# Usage: bash scripts/clone_check.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

outer="$(mktemp -d)"
trap 'rm -rf "$outer"' EXIT
chmod 0700 "$outer"
git clone -q --no-hardlinks "$REPO" "$outer/tovak-chat" </dev/null
cmake -S "$outer/tovak-chat" -B "$outer/tovak-chat/build" -G "Unix Makefiles" </dev/null >/dev/null
cmake --build "$outer/tovak-chat/build" -j"$(job_count)" --target e2e_test </dev/null >/dev/null
ctest --test-dir "$outer/tovak-chat/build" --output-on-failure -j"$(job_count)" \
  -R '^(SysopConsolePlace|ProgramOptions|AlertScripts)\.|^(docs_match|alert_scripts_hostile)$' </dev/null
