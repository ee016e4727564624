#include "probe_figures.h"

#include <gtest/gtest.h>

namespace {

TEST(ProbeFigures, TurnaroundIsTheRoundTripLessTheBytesOwnTime)
{
    // 100 round trips: 99 of 1100 us and one of 5100 us, at 115200 baud.
    std::vector<double> trips(99, 1100.0);
    trips.push_back(5100.0);
    const double byteTime = byteTimeUs(115200);
    EXPECT_NEAR(byteTime, 86.8, 0.1);
    const TurnaroundFigures f = turnaroundFigures(trips, byteTime);
    EXPECT_NEAR(f.medianUs, 1100 - byteTime, 1e-9);
    EXPECT_NEAR(f.p99Us, 1100 - byteTime, 1e-9);
    EXPECT_NEAR(f.maxUs, 5100 - byteTime, 1e-9);

    // 200 trips: the 99th percentile is the 198th value, so two slow trips
    // stay above it and a third one reaches it.
    std::vector<double> more(198, 500.0);
    more.push_back(3000.0);
    more.push_back(4000.0);
    EXPECT_NEAR(turnaroundFigures(more, 0).p99Us, 500.0, 1e-9);
    more[0] = 2000.0;
    EXPECT_NEAR(turnaroundFigures(more, 0).p99Us, 2000.0, 1e-9);
    EXPECT_NEAR(turnaroundFigures({400, 200, 300, 100}, 0).medianUs, 250.0, 1e-9);
    // A trip faster than the wire (a clock's rounding) counts as none.
    EXPECT_EQ(turnaroundFigures({50}, 86.8).maxUs, 0.0);
    EXPECT_EQ(turnaroundFigures({}, 86.8).maxUs, 0.0);
}

TEST(ProbeFigures, SessionEstimateCountsEveryByteAndEveryExchange)
{
    // 64 KiB in 16-byte lines: 4096 data records and the end of file.
    const SessionEstimate plain = estimateAnywhereSession(65536, 16, 0, 115200, 0);
    EXPECT_EQ(plain.records, 4097);
    const long hostBytes = 1 + 32 + 172 + 4096 * 20 + 1;
    const long targetBytes = 3 + 4097;
    EXPECT_NEAR(plain.seconds, (hostBytes + targetBytes) * 10.0 / 115200, 1e-9);

    // Each exchange pays the turn-around once.
    const SessionEstimate slow = estimateAnywhereSession(65536, 16, 0, 115200, 1000);
    EXPECT_NEAR(slow.seconds - plain.seconds, (3 + 4097) * 1e-3, 1e-9);

    // Merged, whole 16-byte lines fill records of 240 bytes under 255.
    const SessionEstimate merged = estimateAnywhereSession(65536, 16, 255, 115200, 1000);
    EXPECT_EQ(merged.records, 274 + 1);
    // A limit at or below the line length changes nothing.
    EXPECT_EQ(estimateAnywhereSession(65536, 16, 8, 115200, 0).records, 4097);
}

}  // namespace
