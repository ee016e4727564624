#pragma once

#include <cstdint>
#include <vector>

// The arithmetic of `quellmark-cli probe`: the turn-around figures of a
// loop-back plug, and what they cost a download.

struct TurnaroundFigures {
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

// Round trips in microseconds, less the byte's own time on the wire: what
// the adapter and driver add to every exchange.
TurnaroundFigures turnaroundFigures(std::vector<double> roundTripsUs, double byteTimeUs);

// Microseconds one byte takes on the line at `baud` (start, 8 data, stop).
double byteTimeUs(long baud);

// The file the probe's estimates are for: 64 KiB in 16-byte lines, as the
// tools write it, and the same merged into records of 255 bytes.
inline constexpr long kEstimateBytes = 65536;
inline constexpr int kEstimateLine = 16;
inline constexpr int kEstimateMerged = 255;

struct SessionEstimate {
    long records = 0;    // data records and the end-of-file record
    double seconds = 0;  // from the zero byte to the last answer
};

// An `anywhere` download of `dataBytes` bytes from address 0 in records of
// `lineBytes` (whole lines merged into records of at most `mergeRecords`
// bytes when that is above the line length), every exchange waiting `turnaroundUs` besides the
// bytes' own wire time.
SessionEstimate estimateAnywhereSession(long dataBytes, int lineBytes, int mergeRecords, long baud,
                                        double turnaroundUs);
