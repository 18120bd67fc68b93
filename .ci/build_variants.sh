#!/bin/sh
# The builds a user or a packager would try, one per row of the table below, each in a build
# folder of its own (build-<name>): configured, built and checked as its last column says.
#   test       the build succeeds with warnings as errors and its whole test suite passes
#   no-tests   the build succeeds, configure says in one line that the tests are left out,
#              and no test is built
#   refused    configure fails and says why in a line holding the word GoogleTest
#   install    cmake --install --strip into DESTDIR puts the program and the manual page
#              under the install folders given, the program without its symbol table
# GoogleTest is hidden from the rows that must not find it with CMAKE_DISABLE_FIND_PACKAGE.
#   .ci/build_variants.sh [NAME...]   (default: every row)
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

variants='
release-gcc   g++      test      -DCMAKE_BUILD_TYPE=Release -DQUERNAX_WERROR=ON
release-clang clang++  test      -DCMAKE_BUILD_TYPE=Release -DQUERNAX_WERROR=ON
no-gtest      g++      no-tests  -DCMAKE_BUILD_TYPE=Release -DQUERNAX_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
gtest-asked   g++      refused   -DQUERNAX_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
packaged      g++      install   -DCMAKE_BUILD_TYPE=Release -DQUERNAX_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games -DCMAKE_INSTALL_MANDIR=share/alt-man
'

wanted="$*"
echo "$variants" | while read -r name compiler check arguments; do
  [ -n "$name" ] || continue
  if [ -n "$wanted" ]; then
    case " $wanted " in *" $name "*) ;; *) continue ;; esac
  fi
  dir="build-$name"
  log="$dir/configure.log"
  echo "-- variant $name ($compiler, $check)"
  rm -rf "$dir"
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  if ! CXX=$compiler cmake -S . -B "$dir" -G Ninja $arguments >"$log" 2>&1; then
    if [ "$check" = refused ] && grep -q "GoogleTest" "$log"; then
      grep "GoogleTest" "$log" | head -n 1
      continue
    fi
    cat "$log"
    echo "variant $name: configure failed"
    exit 1
  fi
  if [ "$check" = refused ]; then
    echo "variant $name: configure succeeded although it had to be refused"
    exit 1
  fi
  ninja -C "$dir" >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; echo "variant $name: build failed"; exit 1; }
  [ -x "$dir/quernax" ] || { echo "variant $name: no program built"; exit 1; }
  case "$check" in
    test)
      ctest --test-dir "$dir" --output-on-failure -j "$jobs" >"$dir/test.log" 2>&1 ||
        { cat "$dir/test.log"; echo "variant $name: tests failed"; exit 1; }
      grep "tests passed" "$dir/test.log" || true
      ;;
    no-tests)
      lines=$(grep -c "the tests are left out" "$log" || true)
      [ "$lines" -eq 1 ] || { cat "$log"; echo "variant $name: configure did not say once that the tests are left out"; exit 1; }
      if ls "$dir"/tests/*_tests >/dev/null 2>&1; then
        echo "variant $name: test binaries were built without GoogleTest"
        exit 1
      fi
      grep "the tests are left out" "$log"
      ;;
    install)
      stage=$(mktemp -d)
      DESTDIR="$stage" cmake --install "$dir" --strip >"$dir/install.log" 2>&1 ||
        { cat "$dir/install.log"; echo "variant $name: install failed"; exit 1; }
      for f in usr/games/quernax usr/share/alt-man/man1/quernax.1; do
        [ -f "$stage/$f" ] || { find "$stage"; echo "variant $name: $f not installed"; exit 1; }
      done
      if readelf -S "$stage/usr/games/quernax" | grep -q '\.symtab'; then
        echo "variant $name: the installed program still has its symbol table"
        exit 1
      fi
      "$stage/usr/games/quernax" --version
      rm -rf "$stage"
      ;;
  esac
  echo "variant $name: ok"
done
