// Coming back after a crash: when the journal shows that the last run
// ended without the close question, the board offers to rebuild its boxes,
// running counts going on from their true start.
#include "board/BoardWindow.h"
#include "board/GroupState.h"
#include "widgets/CountUpLabel.h"
#include "widgets/Dialogs.h"

#include <QDir>
#include <QHash>
#include <QTimer>

namespace {
const QString kRestoreQuestion = QStringLiteral("上次运行未正常结束，是否恢复各组的计时？");
} // namespace

void BoardWindow::OfferRestore()
{
    // The per-user folder may not exist yet: the journal's first line makes it.
    if (!m_place.site.isEmpty())
        QDir().mkpath(m_place.folder);
    m_journal = std::make_unique<Journal>(JournalFileNameFor(m_place.file), m_clock, m_system);
    // Said once per run, after the handler that met it has done its work;
    // the board goes on without the journal.
    m_journal->OnFailure = [this](const QString& message) {
        QTimer::singleShot(0, this, [message] { ShowError(message); });
    };
    QString decision;
    QList<JournalBox> restored;
    if (const auto run = RunToRestore(ReadJournalFile(m_journal->FileName()), m_system)) {
        const bool yes = AskYesNoModal(kRestoreQuestion, QStringLiteral("提示"));
        decision = (yes ? QStringLiteral("restored=") : QStringLiteral("declined=")) + run->run;
        if (yes)
            restored = RestoreBoxes(*run);
    }
    m_journal->Opened(decision, restored);
}

QList<JournalBox> BoardWindow::RestoreBoxes(const JournalRun& run)
{
    QHash<int, JournalBox> bySlot;
    for (const JournalBox& b : run.boxes)
        bySlot.insert(b.slot, b);
    const QString bootNow = m_system.bootId();
    QList<JournalBox> restored;
    for (int slot = GroupCount + 1; slot <= run.groupCount; ++slot) {
        // A slot with no readable line keeps its place, out of sight.
        JournalBox hidden;
        hidden.state = JournalState::Hidden;
        JournalBox b = bySlot.value(slot, hidden);
        b.slot = slot;
        Panel* box = AddGroupBox(b.group, b.text);
        CountUpLabel* timer = TimerLabelOf(box);
        switch (b.state) {
        case JournalState::Running: {
            const CountStart from = CountStartNow(b, bootNow, m_clock.nowNs(), m_system.wallNow().toMSecsSinceEpoch());
            timer->StartFrom(from.steadyNs);
            SetGroupState(*ButtonOf(box), GroupState::Counting);
            b.startSteadyNs = from.steadyNs;
            b.crossedRestart = from.crossedRestart;
            break;
        }
        case JournalState::Stopped:
            timer->SetUsedSec(b.seconds);
            timer->Stop();
            SetGroupState(*ButtonOf(box), GroupState::Stopped);
            break;
        case JournalState::Hidden: // only a stopped box can be hidden
            timer->SetUsedSec(b.seconds);
            timer->Stop();
            SetGroupState(*ButtonOf(box), GroupState::Stopped);
            HideForGood(box);
            break;
        case JournalState::Waiting:
        case JournalState::None: break;
        }
        restored.append(b);
    }
    // TEMPORARY (web view): the board's model mirror, see ModelMirror.h.
    MirrorRestored(*m_model, restored);
    updateIdleInhibition(); // restored counts keep the screen awake
    return restored;
}
