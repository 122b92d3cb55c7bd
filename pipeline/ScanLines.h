// Scan lines over the scan rectangle, the decoder pass, reading between tracks, the oblique
// samplers and track edge extension.
#pragma once

#include <cstdint>

#include "pipeline/DecoderFramework.h"

class RecognitionContext;
class BarImage;

// Lays rows and/or columns every scan-interval pixels at one threshold and hands each line's
// runs to every linear decoder.
void LayScanLines(RecognitionContext& context, int32_t* runBuffer, int32_t threshold);
// Runs pass 0, 1 or 2 over every linear decoder; returns the candidates they hold afterwards.
int32_t RunDecoderPass(RecognitionContext& context, int32_t* runBuffer, int32_t pass);
// 0 when no line was read, the number of successful reads if any, else minus the lines read.
int32_t ReadBetweenTracks(RecognitionContext& context, SymbologyDecoder& decoder, PatternTrack& startTrack,
                          PatternTrack& stopTrack, int32_t* runBuffer);
// The samplers write into runBuffer, which must have room for 4 * max(image width, image height)
// + 8 entries (the driver's run buffer); they never write more, whatever the endpoints.
// Runs along a segment, both ends inclusive, starting with a dark run (0 when it starts light);
// the threshold moves linearly from threshold1 to threshold2. The element after the last run is 0.
int32_t SampleLine(const BarImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* runBuffer,
                   int32_t threshold1, int32_t threshold2, bool mergeSpecks);
// As SampleLine, but a position is dark only when it and its two neighbours across the walk are.
int32_t SampleLineWide(const BarImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* runBuffer,
                       int32_t threshold1, int32_t threshold2);
// Moves the ends of a track's segment outward to where the pattern really ends; once per track.
void ExtendTrackEdge(PatternTrack& track, const BarImage& image, int32_t* runBuffer);
bool MatchProbe(int32_t count, const PatternTrack& track, int32_t mode, double* profile, const int32_t* runs,
                int32_t halfLength);
