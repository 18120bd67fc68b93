#!/bin/sh
# The browser check of the writers' pages, as a CTest test: writes the pages of GUESS.BAS and
# of a program with two '' markers with writers_pages, then drives the system's headless
# Chromium over them (check_page.mjs). Exits 77, which CTest counts as skipped, with a message
# when no browser, no node or no puppeteer-core is installed.
#
# usage: browser_check.sh WRITERS_PAGES SOURCE_DIR [OUTPUT_DIR]
# The browser is $QUERNAX_BROWSER, else chromium-headless-shell or chromium on PATH. With
# OUTPUT_DIR, the pages, screenshots and PDF are left there.
set -u
pages_tool=$1
source_dir=$2
here="$source_dir/tests/writers/browser"

browser=${QUERNAX_BROWSER:-}
if [ -z "$browser" ]; then
  for b in chromium-headless-shell chromium; do
    if command -v "$b" >/dev/null 2>&1; then browser=$(command -v "$b"); break; fi
  done
fi
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "skipped: no headless Chromium (install chromium, or set QUERNAX_BROWSER)"
  exit 77
fi
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed"
  exit 77
fi
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  echo "skipped: puppeteer-core is not installed (npm ci --prefix $here)"
  exit 77
fi

if [ $# -ge 3 ]; then
  out=$3
  mkdir -p "$out"
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
cd "$out" || exit 1
rm -f ./*.HTML ./*.BAS tags
cp "$source_dir/examples/GUESS.BAS" .
printf "%s\r\n" "' Part one" "X = 1" "''" "' Part two" "GOSUB Show" "''" "' Part three" \
  "END" "Show:" "PRINT X" "RETURN" > P.BAS
if command -v python3 >/dev/null 2>&1; then
  python3 "$source_dir/bench/generate_program.py" 5000 L5000.BAS >/dev/null
fi
"$pages_tool" *.BAS || exit 1
node "$here/check_page.mjs" "$out" "$browser"
