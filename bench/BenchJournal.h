#pragma once
// The benchmarks' journal: written by the program's own writer, runs of 24
// boxes that add, start, stop, renumber and hide, every seventh run killed
// (no close line), until the file has the lines asked for.
#include "system/SystemInfo.h"

#include <QString>

#include <vector>

class BenchSystem : public SystemInfo {
public:
    QDateTime wall = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::OffsetFromUTC, 3600);
    qint64 pid = 1000;
    QString bootId() const override { return QStringLiteral("3f0a9c51-6d2e-4b7a-9e1f-0c8d2b4a6e71"); }
    QDateTime wallNow() const override { return wall; }
    qint64 processId() const override { return pid; }
    qint64 processStart(qint64) const override { return -1; } // every run is over
};

// Writes about `lines` lines to file; each append's time (µs) goes to
// appendUs when given.
void WriteBenchJournal(const QString& file, qsizetype lines, BenchSystem& sys, std::vector<double>* appendUs = nullptr);
