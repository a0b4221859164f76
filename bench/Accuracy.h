#pragma once
// How far the counts are off after a run with the GUI thread stalled:
// our labels next to labels that count timer ticks.
class QTemporaryDir;

namespace bench {

struct CountErrors {
    int maxAbs = 0;
    double meanSigned = 0;
    double meanAbs = 0;
};

struct AccuracyResult {
    CountErrors ours, base;
    int stalls = 0;
    double stalledS = 0;
    double stopAtS = 0;
};

// 24 of each, started spread over the first second, counting for `seconds`
// with the GUI thread stalled 1.5 s every 5 s.
AccuracyResult measureAccuracy(const QTemporaryDir& dir, int seconds);

} // namespace bench
