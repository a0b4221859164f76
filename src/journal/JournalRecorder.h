#pragma once
// Keeps the journal of one run: follows the board's groups and writes a
// line for every change of them, from the moment the run opens (a board
// whose run is never opened keeps no journal). Before that, it finds the
// run an earlier start left unfinished and can put its groups back.
#include "journal/Journal.h"
#include "model/BoardModel.h"
#include "system/SystemInfo.h"

#include <QObject>

#include <optional>

class JournalRecorder : public QObject {
    Q_OBJECT
public:
    JournalRecorder(BoardModel& model, Journal& journal, SystemInfo& system);

    // The run to offer for restoring (see RunToRestore), claimed for this
    // start under the journal's lock (see Journal::ClaimRunToRestore): a
    // copy started at the same moment finds it already offered.
    std::optional<JournalRun> ClaimRunToOffer();

    // Puts the groups of run back on the board after those there are, each
    // in its slot and state; a counting one goes on from its true start (on
    // the same boot from the steady clock, after a restart from the wall
    // clock).
    void Restore(const JournalRun& run);

    // The run opens in the journal (decision: empty, restored=<run> or
    // declined=<run>), with the groups Restore put back; from now on every
    // change of a group is written as it happens.
    void Open(const QString& decision);
    bool IsOpen() const { return m_open; }

private:
    void follow();

    BoardModel& m_model;
    Journal& m_journal;
    SystemInfo& m_system;
    QList<Group> m_restored;
    bool m_open = false;
    // The events of groups changed together, written when the batch ends.
    QList<std::pair<JournalEvent, Group>> m_batch;
};
