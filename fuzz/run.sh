#!/bin/sh
# Runs harnesses of build-fuzz/ (fuzz/build.sh) for a number of seconds each, from their seeds
# (fuzz/make_seeds.sh), the saved inputs in fuzz/corpus/ and tests/fuzz/, and the corpus of
# earlier runs, with the format's dictionary where there is one.
#   fuzz/run.sh SECONDS [harness ...]      (default: every harness built; names without _fuzzer)
# FUZZ_JOBS harnesses run at once (default 1); FUZZ_FLAGS adds libFuzzer flags (for instance
# "-fork=1 -ignore_crashes=1" to go on past a failure in a long run). Corpora grow in build-fuzz/corpus/<name>/, failing
# inputs land in build-fuzz/artifacts/<name>/, logs in build-fuzz/logs/<name>.log. Exits non-zero
# when any harness failed, after printing each one's executions per second.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_OUT:-$root/build-fuzz}
seconds=${1:?seconds per harness}
shift
if [ $# -eq 0 ]; then
  set -- $(cd "$out" && ls *_fuzzer | sed 's/_fuzzer$//')
fi
mkdir -p "$out/logs" "$out/dicts"
# The image-file harnesses that take any format get every image dictionary.
cat "$root"/fuzz/bmp.dict "$root"/fuzz/png.dict "$root"/fuzz/jpeg.dict "$root"/fuzz/tiff.dict > "$out/dicts/images.dict"
export root out seconds FUZZ_FLAGS

printf '%s\n' "$@" | xargs -P "${FUZZ_JOBS:-1}" -I{} sh -c '
  name={}
  case $name in buffer|image) seeds=files; dict=$out/dicts/images.dict ;;
                matrix_recovery) seeds=matrix; dict= ;;
                *) seeds=$name; dict=$root/fuzz/$name.dict ;; esac
  # A read of the recognition harnesses hits thousands of coverage features, and the entropic
  # schedule looks each one up among its rare features: half of every execution, which without
  # it runs two to three times as fast and adds as many new inputs a minute.
  case $name in buffer|pixels|runs|matrix|matrix_recovery) schedule=-entropic=0 ;; *) schedule= ;; esac
  corpus=$out/corpus/$name; artifacts=$out/artifacts/$name/
  mkdir -p "$corpus" "$artifacts"
  inputs="$corpus"
  for folder in "$out/seeds/$seeds" "$root/fuzz/corpus/$seeds" "$root/tests/fuzz/$name"; do
    [ -d "$folder" ] && inputs="$inputs $folder"
  done
  options="-max_total_time=$seconds -timeout=20 -rss_limit_mb=2560 -max_len=70000 -print_final_stats=1 $schedule ${FUZZ_FLAGS:-}"
  [ -n "$dict" ] && [ -f "$dict" ] && options="$options -dict=$dict"
  if "$out/${name}_fuzzer" $options -artifact_prefix="$artifacts" $inputs > "$out/logs/$name.log" 2>&1; then
    status=ok
  else
    status=FAILED
  fi
  rate=$(sed -n "s/^stat::average_exec_per_sec: *//p" "$out/logs/$name.log")
  runs=$(sed -n "s/^stat::number_of_executed_units: *//p" "$out/logs/$name.log")
  echo "$name: $status, ${runs:-0} inputs, ${rate:-0} per second"
  [ $status = ok ] || { grep -m 3 -e "ERROR" -e "SUMMARY" "$out/logs/$name.log"; exit 1; }
'
