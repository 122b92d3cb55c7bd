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
script=$root/fuzz/build.sh
export cxx flags out script

# Every library source except tests and benchmarks, compiled in parallel.
# The folders are those of the CMake build's KIV_LIBRARY_FOLDERS, and KivIMAGE; the PDF extension
# goes into an archive of its own that only the PDF harness links.
library_sources() {
  (cd "$root" && for folder in "$@"; do ls "$folder"/*.cpp 2>/dev/null; done) | grep -v -e '_test\.cpp$' -e '_bench\.cpp$'
}
sources=$(library_sources kivimage core api reader image symbologies pipeline linear stacked postal matrix)
pdf_sources=""
if pkg-config --exists poppler-glib cairo; then
  # Without kivpdf-renderer beside the harness, documents are read in the harness's process.
  pdf_sources="kivpdf/KivPDF.cpp kivpdf/PageImage.cpp kivpdf/PdfDocuments.cpp kivpdf/PdfRender.cpp
    kivpdf/RendererProcess.cpp kivpdf/RenderProtocol.cpp"
  pdf_flags="$(pkg-config --cflags poppler-glib cairo) -DKIVPDF_BUILD"
  pdf_libs=$(pkg-config --libs poppler-glib cairo)
fi
export pdf_flags
cd "$root"
# An object is rebuilt when its source or any header it included (from its .d file) is newer:
# a class whose layout changed must not meet objects compiled against the old one. This script
# counts as a dependency too, for the flags it sets.
printf '%s\n' $sources $pdf_sources | xargs -P "$jobs" -I{} sh -c '
  o="$out/objects/$(echo {} | tr / _).o"; d="${o%.o}.d"; stale=0
  case {} in
    kivpdf/*) extra=$pdf_flags ;;
    # The page samplers compare every pixel and run with thresholds, the KivIMAGE morphology every
    # pixel with its neighbours, the matrix finders and module samplers every pixel and edge
    # offset along their lines, and the GF(929) rank and elimination loops every matrix entry
    # with zero: tracing those comparisons took half the time of a read (two thirds of a
    # correction, nine tenths of the image harness morphology) and gives the fuzzer nothing it
    # could steer by. The matrix codeword, bit stream and text stages keep it.
    image/*|pipeline/*|core/*|kivimage/ImageOperations.cpp|stacked/Pdf417ErrorCorrection.cpp|\
    matrix/DmFinder.cpp|matrix/DmSymbol.cpp|matrix/DmInvertedImage.cpp|matrix/QrFinder.cpp|\
    matrix/QrFinderGeometry.cpp|matrix/QrGrid.cpp|matrix/QrAlignment.cpp|matrix/MatrixGeometry.cpp)
      extra=-fno-sanitize-coverage=trace-cmp ;;
    *) extra="" ;;
  esac
  if [ ! -f "$o" ] || [ ! -f "$d" ]; then stale=1
  else for f in $(sed -e "s/^[^:]*://" -e "s/\\\\$//" "$d") "$script"; do [ "$f" -nt "$o" ] && { stale=1; break; }; done; fi
  [ $stale = 0 ] || $cxx $flags $extra -MMD -MF "$d" -c {} -o "$o"'
# Drop objects whose source is gone.
for o in "$out"/objects/*.o; do
  s=$(basename "$o" .o | sed 's/_/\//')
  [ -f "$root/$s" ] || rm -f "$o" "${o%.o}.d"
done
rm -f "$out/libkivfuzz.a" "$out/libkivpdffuzz.a"
ar rcs "$out/libkivfuzz.a" $(ls "$out"/objects/*.o | grep -v '/kivpdf_')
[ -z "$pdf_sources" ] || ar rcs "$out/libkivpdffuzz.a" "$out"/objects/kivpdf_*.o

libs="-lpng -ljpeg -ltiff -ldl -lpthread"
for harness in "$root"/fuzz/*_fuzzer.cpp; do
  name=$(basename "$harness" .cpp)
  case $name in
    pdf_*)
      if [ -z "$pdf_sources" ]; then echo "skipped $name: poppler-glib or cairo missing"; continue; fi
      $cxx $flags $pdf_flags -fsanitize=fuzzer "$harness" "$out/libkivpdffuzz.a" "$out/libkivfuzz.a" $pdf_libs $libs \
        -o "$out/$name" ;;
    *) $cxx $flags -fsanitize=fuzzer "$harness" "$out/libkivfuzz.a" $libs -o "$out/$name" ;;
  esac
  echo "built $out/$name"
done
