#!/usr/bin/env bash
# Prepares the real boards (shared/boards in the folder that holds the repository) once per build tree,
# for the board tests: Synchronet unpacked, ENiGMA½ with its npm packages and its three
# native modules built against the system's Node.js, WWIV's built programs unpacked.
# Each test copies them from here.
# A board that is missing is left out with one line; a step done before is not repeated.
#
# Usage: set_up_boards.sh BOARDS_DIR CACHE_DIR
set -euo pipefail

boards="$1"
cache="$2"

if [ ! -d "$boards" ]; then
  echo "set_up_boards: no boards at $boards; the board tests skip"
  exit 0
fi
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"
boards="$(cd "$boards" && pwd)"

# The Debian packages the boards' READMEs name; installed only when missing, as root.
packages=(libnspr4 libsqlite3-0 libarchive13 tmux inetutils-telnet python3 python3-pexpect
          build-essential libvips-dev)
[ -d "$boards/wwiv" ] && packages+=(libcpp-httplib0.11 libncursesw6 zlib1g unzip util-linux iproute2)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "set_up_boards: missing packages: ${missing[*]} (apt-get install -y ${missing[*]})" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update </dev/null >/dev/null
  apt-get install -y --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

# Synchronet: the built tree, unpacked.
sbbs_archive="$boards/synchronet/synchronet-3.22a-linux-x64.tar.xz"
if [ -f "$sbbs_archive" ] && [ ! -f "$cache/synchronet.done" ]; then
  started=$SECONDS
  rm -rf "$cache/synchronet"
  tar -xJf "$sbbs_archive" -C "$cache"
  touch "$cache/synchronet.done"
  echo "set_up_boards: Synchronet unpacked in $((SECONDS - started)) s"
fi

# ENiGMA½: the source tree with its npm packages, pinned to what the registry has.
enigma_archive="$boards/enigma/enigma-bbs-source.tar.xz"
if [ -f "$enigma_archive" ] && [ ! -f "$cache/enigma.done" ]; then
  started=$SECONDS
  tree="$cache/enigma-bbs"
  rm -rf "$tree"
  mkdir -p "$tree"
  tar -xJf "$enigma_archive" -C "$tree"
  cp "$boards/enigma/buffers-cd08555.tgz" "$cache/"
  node - "$tree" "$cache/buffers-cd08555.tgz" <<'EOF'
const fs = require('fs');
const [tree, buffers] = process.argv.slice(2);
const pkgPath = tree + '/package.json', lockPath = tree + '/package-lock.json';
const pkg = JSON.parse(fs.readFileSync(pkgPath, 'utf8'));
pkg.dependencies['telnet-socket'] = '0.2.4';
pkg.dependencies['fatfs-volume-driver'] = '0.0.4';
pkg.overrides = { buffers: 'file:' + buffers };
fs.writeFileSync(pkgPath, JSON.stringify(pkg, null, 2) + '\n');
const lock = JSON.parse(fs.readFileSync(lockPath, 'utf8'));
for (const k of ['node_modules/buffers', 'node_modules/telnet-socket', 'node_modules/fatfs-volume-driver'])
  delete lock.packages[k];
fs.writeFileSync(lockPath, JSON.stringify(lock, null, 2) + '\n');
EOF
  gyp="$(dirname "$(readlink -f "$(command -v npm)")")/../node_modules/node-gyp/bin/node-gyp.js"
  [ -f "$gyp" ] || gyp=/usr/lib/node_modules/npm/node_modules/node-gyp/bin/node-gyp.js
  (
    cd "$tree"
    npm install --ignore-scripts --no-audit --no-fund </dev/null >"$cache/enigma-npm.log" 2>&1
    for m in better-sqlite3 node-pty sharp; do
      (cd "node_modules/$m" && node "$gyp" rebuild --nodedir=/usr -j "$(nproc)") \
        </dev/null >>"$cache/enigma-npm.log" 2>&1
    done
  ) || { echo "set_up_boards: ENiGMA½'s npm install failed; see $cache/enigma-npm.log" >&2; exit 1; }
  touch "$cache/enigma.done"
  echo "set_up_boards: ENiGMA½ installed in $((SECONDS - started)) s"
fi

# WWIV: its relocatable build, unpacked (setup-board.sh lays out a board from it).
wwiv_archive="$(ls "$boards"/wwiv/wwiv-dist-*.tar.xz 2>/dev/null | head -n 1)"
if [ -n "$wwiv_archive" ] && [ ! -f "$cache/wwiv.done" ]; then
  started=$SECONDS
  rm -rf "$cache/wwiv-dist"
  tar -xJf "$wwiv_archive" -C "$cache"
  touch "$cache/wwiv.done"
  echo "set_up_boards: WWIV unpacked in $((SECONDS - started)) s"
fi
