// Checks a linear candidate must pass before it becomes a result, beyond its decoder's own: the
// scan lines must confirm its text, and it must not be a second reading of a symbol that
// another decoder read with a stronger check.
#pragma once

#include <memory>
#include <vector>

#include "pipeline/BarcodeResult.h"
#include "pipeline/DecoderFramework.h"

// The candidate's lines confirm its text as its symbology asks (SymbologyTraits::minimumLines,
// SymbologyTraits::charactersNeedMajority).
bool LinesConfirmText(const SymbolCandidate& candidate, const SymbologyTraits& traits);

// A retail candidate's start and stop edges (its tracks' segments) are each at least a twentieth
// of the distance between their middles: its bars stand taller than a line of text, whose rows
// read across imitate its modules. Other symbologies and candidates without fitted tracks pass.
// A retail candidate that fails it is not reported, but still stands for the bars it read when
// another decoder's reading lies over it (ReadBetterByOtherDecoder).
bool RetailEdgesStandTall(const SymbolCandidate& candidate, const SymbologyTraits& traits);

// The candidate of `decoder` lies over a candidate of another of `decoders` that accounts for
// its bars better:
//   - a symbol without a check character (Codabar, Interleaved 2 of 5) over a retail symbol,
//     whose guards and check digit were verified, is a misreading of the retail symbol's bars;
//   - with `oneResultPerSymbol`, a text "0" + T over a candidate T of the symbology it reads
//     with a leading zero (EAN-13 over UPC-A) is that symbol again;
//   - with `oneResultPerSymbol`, a retail symbol over most of the box of a retail symbol of more
//     modules (EAN-8 or UPC-E over EAN-13 or UPC-A) is a reading of part of that symbol's bars:
//     lines that merge or drop a few of its 59 bars and spaces leave the 43 or 33 of a shorter
//     symbol, while the shorter symbol's bars cannot give the longer one's;
//   - with `oneResultPerSymbol`, a UPC-A text over most of the box of an EAN-13 symbol whose
//     first digit is not 0 is a misreading of that symbol: its left half holds digits of the
//     second set, which the EAN-13 decoder found on the lines it summed, and the UPC-A lines
//     could read them only as wrong digits of the first set (a tilted symbol misreads alike on
//     every line, and the check digit lets one such text in ten through).
bool ReadBetterByOtherDecoder(const SymbolCandidate& candidate, const SymbologyDecoder& decoder,
                              const std::vector<std::unique_ptr<SymbologyDecoder>>& decoders,
                              bool oneResultPerSymbol);

// A candidate of a decoder that reads another symbology with a leading zero (EAN-13 reading a
// UPC-A symbol), when one of `decoders` reads that symbology: the candidate is that symbology's
// symbol and is reported as one, type and text (without the zero). Other candidates are left.
void ReportAsSymbologyReadWithZero(BarcodeResult& result, const SymbologyDecoder& decoder,
                                   const std::vector<std::unique_ptr<SymbologyDecoder>>& decoders);

// The candidates of `decoders` that end the threshold passes once there are as many as wanted:
// all of them, except that while a retail decoder reads the page, those of symbologies without a
// check character do not count. Interleaved 2 of 5 and Codabar read the bars of a retail symbol
// between its guards, often at a threshold before the one at which the retail decoder reads the
// symbol, and such a candidate is dropped only beside the retail symbol's (ReadBetterByOtherDecoder).
int32_t CandidatesEndingPasses(const std::vector<std::unique_ptr<SymbologyDecoder>>& decoders);

struct DecoderTableEntry;

// Whether a matrix result lying over `result` would remove it (DropLinearReadsOfMatrixSymbols):
// it is of a symbology without a check character (SymbologyTraits::uncheckedText).
bool YieldsToMatrixSymbol(const BarcodeResult& result, const DecoderTableEntry* table, size_t tableSize);

// Removes, from results[first ..], every result that yields to a matrix symbol and lies over a
// matrix result there: rows of matrix modules imitate its bars, and the matrix symbol was
// confirmed by its error correction.
void DropLinearReadsOfMatrixSymbols(std::vector<std::unique_ptr<BarcodeResult>>& results, size_t first,
                                    const DecoderTableEntry* table, size_t tableSize);
