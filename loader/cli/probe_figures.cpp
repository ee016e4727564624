#include "probe_figures.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest value at or above the given share of the sorted values.
double percentile(const std::vector<double>& sorted, double share)
{
    if (sorted.empty())
        return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

double byteTimeUs(long baud)
{
    return baud > 0 ? 10.0 * 1e6 / static_cast<double>(baud) : 0;
}

TurnaroundFigures turnaroundFigures(std::vector<double> roundTripsUs, double byteTime)
{
    for (double& t : roundTripsUs)
        t = std::max(0.0, t - byteTime);
    std::sort(roundTripsUs.begin(), roundTripsUs.end());
    TurnaroundFigures figures;
    if (roundTripsUs.empty())
        return figures;
    const std::size_t n = roundTripsUs.size();
    figures.medianUs = n % 2 ? roundTripsUs[n / 2] : (roundTripsUs[n / 2 - 1] + roundTripsUs[n / 2]) / 2;
    figures.p99Us = percentile(roundTripsUs, 0.99);
    figures.maxUs = roundTripsUs.back();
    return figures;
}

SessionEstimate estimateAnywhereSession(long dataBytes, int lineBytes, int mergeRecords, long baud,
                                        double turnaroundUs)
{
    // Whole lines join while the total stays within the limit: 16-byte
    // lines make records of 240 bytes under a limit of 255.
    const long line = std::max(1, lineBytes);
    const long recordBytes = mergeRecords > line ? mergeRecords / line * line : line;
    const long dataRecords = (dataBytes + recordBytes - 1) / recordBytes;
    // Zero byte, first-level loader, second-level loader; each record is its
    // type byte, count and address, then its data; end of file is one byte.
    const long hostBytes = 1 + 32 + 172 + dataRecords * 4 + dataBytes + 1;
    // Identification, the two acknowledges and one checksum per record.
    const long exchanges = 3 + dataRecords + 1;
    const long targetBytes = exchanges;
    SessionEstimate estimate;
    estimate.records = dataRecords + 1;
    estimate.seconds = (static_cast<double>(hostBytes + targetBytes) * byteTimeUs(baud)
                        + static_cast<double>(exchanges) * turnaroundUs)
        / 1e6;
    return estimate;
}
