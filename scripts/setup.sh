#!/usr/bin/env bash
# Installs the tool chain and the libraries the program links (idempotent).
set -euo pipefail
pkgs=(build-essential cmake libgtest-dev libgmock-dev
      libblas-dev liblapack-dev libatlas-base-dev libf2c2-dev libbenchmark-dev
      zlib1g-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# The ATLAS package takes over the libblas.so.3 / liblapack.so.3 alternatives;
# the program uses the reference BLAS and LAPACK and only cblas_dsyrk from ATLAS.
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
for lib in blas lapack; do
  ref=/usr/lib/$arch/$lib/lib$lib.so.3
  if [ -e "$ref" ]; then
    $SUDO update-alternatives --set lib$lib.so.3-$arch "$ref" >/dev/null
  fi
done
