#pragma once
// Where valgrind's callgrind counts the instructions of a benchmark, only the
// part between two calls of ToggleCallgrindCollect() is counted (the child
// is started with --collect-atstart=no). The client request comes from
// valgrind's headers (Debian's valgrind); CMake looks for them and sets
// KELVO_CALLGRIND (KELVO_BENCH_CALLGRIND=OFF builds without them). Without
// them the call does nothing, nothing is counted and the instruction rows
// read "n/a".
#if KELVO_CALLGRIND
#include <valgrind/callgrind.h>
#endif

inline constexpr bool kCallgrindMarks = KELVO_CALLGRIND;

inline void ToggleCallgrindCollect()
{
#if KELVO_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
#endif
}
