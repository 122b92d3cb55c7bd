#!/bin/sh
# Builds the libFuzzer harnesses with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
# Not part of the CMake build: the library and KivIMAGE sources are compiled here with coverage
# instrumentation into one archive, and each harness links against it.
#   fuzz/build.sh [output directory]      (default: build-fuzz beside the sources)
# Needs clang-14 and its runtime (apt-get install -y clang-14 libclang-rt-14-dev).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
cxx=${CXX:-clang++-14}
jobs=${JOBS:-8}
mkdir -p "$out/objects"

flags="-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
 -fno-sanitize-recover=undefined -DKIVBARCODE_BUILD -DKIVIMAGE_BUILD -I$root -I$root/include -I$root/kivimage"
export cxx flags out

# Every library source except tests and benchmarks, compiled in parallel.
sources=$(cd "$root" && ls kivimage/*.cpp api/*.cpp reader/*.cpp image/*.cpp pipeline/*.cpp linear/*.cpp \
  stacked/*.cpp postal/*.cpp matrix/*.cpp 2>/dev/null | grep -v -e '_test\.cpp$' -e '_bench\.cpp$')
cd "$root"
# An object is rebuilt when its source or any header it included (from its .d file) is newer:
# a class whose layout changed must not meet objects compiled against the old one.
printf '%s\n' $sources | xargs -P "$jobs" -I{} sh -c '
  o="$out/objects/$(echo {} | tr / _).o"; d="${o%.o}.d"; stale=0
  if [ ! -f "$o" ] || [ ! -f "$d" ]; then stale=1
  else for f in $(sed -e "s/^[^:]*://" -e "s/\\\\$//" "$d"); do [ "$f" -nt "$o" ] && { stale=1; break; }; done; fi
  [ $stale = 0 ] || $cxx $flags -MMD -MF "$d" -c {} -o "$o"'
# Drop objects whose source is gone.
for o in "$out"/objects/*.o; do
  s=$(basename "$o" .o | sed 's/_/\//')
  [ -f "$root/$s" ] || rm -f "$o" "${o%.o}.d"
done
rm -f "$out/libkivfuzz.a"
ar rcs "$out/libkivfuzz.a" "$out"/objects/*.o

libs="-lpng -ljpeg -ltiff -ldl -lpthread"
for harness in "$root"/fuzz/*_fuzzer.cpp; do
  name=$(basename "$harness" .cpp)
  $cxx $flags -fsanitize=fuzzer "$harness" "$out/libkivfuzz.a" $libs -o "$out/$name"
  echo "built $out/$name"
done
