#pragma once
// How late each new second reaches the screen: from the second's true
// start to the end of the paint that shows it.
#include "Summary.h"

class QString;
class QTemporaryDir;

namespace bench {

struct LatenessResult {
    Summary lateMs;
    int early = 0, skipped = 0;
};

enum class Kind { Ours, Before, Baseline };

// n labels of a kind on a board, started together or spread over one
// second, watched for `seconds`. Only labels inside the window paint.
LatenessResult measureLateness(const QTemporaryDir& dir, Kind kind, int n, int seconds, bool spread);

// How late the event loop alone delivers a precise timer armed for each
// next whole second: the part of the lateness no label can avoid.
LatenessResult measureTimerFloor(int seconds);

} // namespace bench
