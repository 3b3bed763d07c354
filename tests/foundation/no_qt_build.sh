#!/bin/bash
# The decoders and the command-line tools configure and build with Qt hidden
# from CMake: configure must go on, say once that Qt is missing, and make no
# Qt target. The build folder is kept between runs, so a rerun only rebuilds
# what changed.
#   no_qt_build.sh SOURCE_DIR BUILD_DIR [cmake -D options...]
set -eu
src=$1
out=$2
shift 2
mkdir -p "$out"
if ! cmake -S "$src" -B "$out" -DCVX_BUILD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt5=ON "$@" \
    >"$out/configure.log" 2>&1; then
  cat "$out/configure.log"
  echo "configure without Qt failed" >&2
  exit 1
fi
said=$(grep -c "Qt 5 not found" "$out/configure.log" || true)
if [ "$said" != 1 ]; then
  cat "$out/configure.log"
  echo "configure named the missing Qt $said times, not once" >&2
  exit 1
fi
if grep -q "CMake Warning" "$out/configure.log"; then
  cat "$out/configure.log"
  echo "configure without Qt warned" >&2
  exit 1
fi
targets="hevc_decoder svac_decoder hevc_decode svac3_decode local_board corvanex_demo_board"
# shellcheck disable=SC2086
if ! cmake --build "$out" -j4 --target $targets >"$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log"
  echo "build without Qt failed" >&2
  exit 1
fi
if grep -q "warning:" "$out/build.log"; then
  grep "warning:" "$out/build.log" | head -n 20
  echo "build without Qt warned" >&2
  exit 1
fi
for t in corvanex corvanex_media corvanex_ui corvanex_app corvanex_live; do
  if cmake --build "$out" --target help | grep -qx "\.\.\. $t"; then
    echo "Qt target $t exists without Qt" >&2
    exit 1
  fi
done
echo "built without Qt: $targets"
