#include "BenchJournal.h"

#include "journal/Journal.h"
#include "widgets/CountUpLabel.h"

#include <QElapsedTimer>

void WriteBenchJournal(const QString& file, qsizetype lines, BenchSystem& sys, std::vector<double>* appendUs)
{
    ManualClock clock;
    QElapsedTimer t;
    qsizetype written = 0;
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
            const QString text = QString::number(slot);
            timed([&] { j.Added(slot, slot, text); });
            timed([&] { j.Started(slot, slot, text); });
            clock.advanceMs(1500);
            sys.wall = sys.wall.addMSecs(1500);
            if (slot % 3 != 0) {
                timed([&] { j.Stopped(slot, slot, text, QStringLiteral("0:01"), 1); });
                timed([&] {
                    slot % 2 ? j.Renumbered(slot, slot + 100, text + u'0')
                             : j.Hidden(slot, slot, text, QStringLiteral("0:01"));
                });
            }
        }
        if (run % 7 != 6)
            timed([&] { j.Closed(); });
    }
}
