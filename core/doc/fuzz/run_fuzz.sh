#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer, or runs one briefly.
#   run_fuzz.sh build CLANG OUT_DIR SOURCE_ROOT FLAGS... -- SOURCES...
#   run_fuzz.sh run OUT_DIR NAME SEED_DIR SECONDS
set -eu
mode=$1
shift
if [ "$mode" = build ]; then
  clang=$1 out=$2 root=$3
  shift 3
  flags=""
  while [ "$1" != "--" ]; do flags="$flags $1"; shift; done
  shift
  rm -rf "$out/obj"
  mkdir -p "$out/obj"
  cxx() {
    # shellcheck disable=SC2086
    "$clang" -std=c++20 -O1 -g -fno-omit-frame-pointer -fno-sanitize-recover=undefined \
      -I"$root" $flags "$@"
  }
  # Every source once, in parallel; then one link per target.
  pids=""
  n=0
  for source in "$@" "$root"/core/doc/fuzz/fuzz_*.cc; do
    n=$((n + 1))
    cxx -fsanitize=fuzzer-no-link,address,undefined -c "$source" -o "$out/obj/$n-$(basename "$source").o" &
    pids="$pids $!"
  done
  for pid in $pids; do wait "$pid"; done
  for target in docx srt plain; do
    cxx -fsanitize=fuzzer,address,undefined "$out/obj/"*-fuzz_"$target".cc.o \
      $(ls "$out/obj/"*.o | grep -v -- '-fuzz_') -o "$out/fuzz_$target"
  done
else
  out=$1 name=$2 seeds=$3 seconds=$4
  corpus="$out/corpus-$name"
  mkdir -p "$corpus"
  "$out/fuzz_$name" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/crash-$name-" "$corpus" "$seeds"
fi
