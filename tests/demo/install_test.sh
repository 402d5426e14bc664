#!/usr/bin/env bash
# cmake --install of the build tree into a scratch prefix: the programs, the plug-in and the
# desktop entry with its icon where a desktop looks for them.
#
# usage: install_test.sh BUILD_DIR with-gui|without-gui
set -euo pipefail

build_dir=$1
gui=$2
prefix=$(mktemp -d)
trap 'rm -rf -- "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

failed=0
expect_file() {
  if [[ ! -f $prefix/$1 ]]; then
    echo "FAILED: $1 is not installed"
    failed=1
  fi
}
for program in mercaro mercaro-catalogue-server mercaro-sign-plugin mercaro-demo-web; do
  expect_file "bin/$program"
done
expect_file "lib/mercaro/sengine_al.so"
expect_file "share/mercaro/catalogue-server/server.ini"
expect_file "share/mercaro/Catalogue.json"
expect_file "share/mercaro/FreemailDomains.txt"

if [[ $gui == with-gui ]]; then
  expect_file "bin/prTrawlixV10"
  desktop=$prefix/share/applications/mercaro.desktop
  expect_file "share/applications/mercaro.desktop"
  expect_file "share/icons/hicolor/scalable/apps/mercaro.svg"
  # The desktop's translations, where the installed program looks for them.
  expect_file "share/mercaro/translations/mercaro_en.qm"
  expect_file "share/mercaro/translations/mercaro_zh_CN.qm"
  if [[ -f $desktop ]]; then
    # The entry starts the installed program and names the installed icon.
    exec_line=$(grep '^Exec=' "$desktop" | cut -d= -f2 | cut -d' ' -f1)
    icon=$(grep '^Icon=' "$desktop" | cut -d= -f2)
    [[ -x $prefix/bin/$exec_line ]] || { echo "FAILED: Exec=$exec_line is not installed"; failed=1; }
    [[ -f $prefix/share/icons/hicolor/scalable/apps/$icon.svg ]] ||
      { echo "FAILED: Icon=$icon is not installed"; failed=1; }
    grep -qx 'Categories=Office;Network;' "$desktop" ||
      { echo "FAILED: the entry's categories"; failed=1; }
  fi
fi
exit "$failed"
