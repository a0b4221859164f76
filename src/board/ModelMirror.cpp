// TEMPORARY: see ModelMirror.h.
#include "board/ModelMirror.h"

#include "journal/Journal.h"
#include "model/BoardModel.h"

// Defined here, where BoardModel is a complete type, so that the header can hold a unique_ptr to
// the forward-declared BoardModel.
void MirrorModelDeleter::operator()(BoardModel* model) const
{
    delete model;
}

MirrorModel MakeMirrorModel(Clock& clock)
{
    // The clock is passed on to BoardModel's constructor, and the caller owns the new model
    // through the returned pointer.
    return MirrorModel(new BoardModel(clock));
}

void MirrorAdded(BoardModel& model, qint32 group, const QString& text)
{
    model.add(group, text);
}
void MirrorStarted(BoardModel& model, int slot)
{
    model.start(slot);
}
void MirrorStopped(BoardModel& model, int slot)
{
    model.stop(slot);
}
void MirrorRenumbered(BoardModel& model, int slot, qint32 group, const QString& text)
{
    model.renumber(slot, group, text);
}
void MirrorHidden(BoardModel& model, int slot)
{
    model.hide(slot);
}

void MirrorRestored(BoardModel& model, const QList<JournalBox>& boxes)
{
    QList<Group> groups;
    for (const JournalBox& b : boxes) {
        Group g;
        g.number = b.group;
        g.text = b.text;
        g.seconds = b.seconds;
        g.startNs = b.startSteadyNs;
        g.crossedRestart = b.crossedRestart;
        // Each journal state maps to the model state of the same name, and None falls in with
        // Waiting.
        switch (b.state) {
        case JournalState::Running: g.state = GroupState::Running; break;
        case JournalState::Stopped: g.state = GroupState::Stopped; break;
        case JournalState::Hidden: g.state = GroupState::Hidden; break;
        case JournalState::Waiting:
        case JournalState::None: g.state = GroupState::Waiting; break;
        }
        groups << g;
    }
    // The whole list goes over in one call, in the order of the boxes, with each box's journal
    // fields copied across one to one.
    model.restore(groups);
}
