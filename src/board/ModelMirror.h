#pragma once
// TEMPORARY, for the web view only, until the board window follows
// BoardModel itself: a BoardModel that the board's handlers keep in step
// with the boxes (one call at each add, start, stop, renumber, hide and
// restore). Kept apart from the board's own GroupState, whose name the
// model's Group.h also uses. Remove with the board's move to the model.
#include <QList>
#include <QString>

#include <memory>

class BoardModel;
class Clock;
struct JournalBox;

struct MirrorModelDeleter {
    void operator()(BoardModel* model) const;
};
using MirrorModel = std::unique_ptr<BoardModel, MirrorModelDeleter>;

MirrorModel MakeMirrorModel(Clock& clock);
void MirrorAdded(BoardModel& model, qint32 group, const QString& text);
void MirrorStarted(BoardModel& model, int slot);
void MirrorStopped(BoardModel& model, int slot);
void MirrorRenumbered(BoardModel& model, int slot, qint32 group, const QString& text);
void MirrorHidden(BoardModel& model, int slot);
void MirrorRestored(BoardModel& model, const QList<JournalBox>& boxes);
