/*
 * Writes a journal through the program's own Journal under a manual clock and a fake system. Each
 * pass of the loop is one run with the next process id, and it goes on until `lines` appends have
 * been counted; each append can be timed in µs.
 */
#include "BenchJournal.h"

#include "journal/Journal.h"

#include <QElapsedTimer>

void WriteBenchJournal(const QString& file, qsizetype lines, BenchSystem& sys, std::vector<double>* appendUs)
{
    ManualClock clock;
    QElapsedTimer t;
    qsizetype written = 0;
    // The limit is checked only between slots and runs, so the total can pass `lines` by a few
    // events.
    for (int run = 0; written < lines; ++run) {
        Journal j(file, clock, sys);
        sys.pid++;
        const auto timed = [&](auto&& event) {
            t.start();
            event();
            if (appendUs)
                appendUs->push_back(double(t.nsecsElapsed()) / 1000.0);
            ++written;
        };
        timed([&] { j.Opened(); });
        for (int slot = 1; slot <= 24 && written < lines; ++slot) {
            Group g;
            g.slot = slot;
            g.number = slot;
            g.text = QString::number(slot);
            timed([&] { j.Added(g); });
            g.state = GroupState::Running;
            g.startNs = clock.nowNs();
            g.started = WallTime::of(sys.wall);
            timed([&] { j.Started(g); });
            clock.advanceMs(1500);
            sys.wall = sys.wall.addMSecs(1500);
            // Every third slot is left running. Of the rest, odd slots are renumbered to slot +
            // 100 and even slots are hidden: slot 1 is renumbered, slot 2 hidden and slot 3 left
            // running.
            if (slot % 3 != 0) {
                g.state = GroupState::Stopped;
                g.seconds = 1;
                g.stopped = WallTime::of(sys.wall);
                timed([&] { j.Stopped(g); });
                if (slot % 2) {
                    g.number = slot + 100;
                    g.text += u'0';
                    g.state = GroupState::Waiting;
                    g.seconds = 0;
                    g.started = g.stopped = WallTime();
                    timed([&] { j.Renumbered(g); });
                } else {
                    g.state = GroupState::Hidden;
                    timed([&] { j.Hidden(g); });
                }
            }
        }
        // Runs 6, 13, 20 and so on end without Closed, like a process that was killed.
        if (run % 7 != 6)
            timed([&] { j.Closed(); });
    }
}
