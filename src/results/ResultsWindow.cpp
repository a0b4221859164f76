/*
 * Shows one contest's results from a journal file and lets the user choose, rename, delete or
 * start contests, set the current contest's time limit and name its teams. Every change goes
 * through writeJournal, which writes a Journal fact and then refreshes the ResultsFollower; the
 * follower's Changed signal reaches journalChanged, which refills the chooser, heading, status and
 * limit. With a contest server, a RoomsWatcher hands readings to TakeRoomsReading, which keeps
 * them in m_roomsResults behind a second model, and the check box swaps the table between the two
 * models. shownResults and shownContest pick which sheet CSV export, printing and PDF use.
 * OpenResultsWindow keeps at most one window, in openWindow.
 */
#include "results/ResultsWindow.h"

#include "contest/ContestFacts.h"
#include "contest/ExportCommand.h"
#include "contest/ResultsCsv.h"
#include "journal/Journal.h"
#include "results/ResultsSheet.h"
#include "results/TeamsDialog.h"
#include "rooms/RoomsWatcher.h"
#include "rooms/SharedContest.h"
#include "system/ResultsPlace.h"
#include "widgets/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

ResultsWindow::ResultsWindow(const QString& journalFile, Clock& clock, SystemInfo& system, QWidget* parent)
    : QWidget(parent, Qt::Window), m_clock(clock), m_system(system),
      m_follower(std::make_unique<ResultsFollower>(journalFile))
{
    setWindowTitle(QStringLiteral("成绩"));
    // Closing this window leaves it alive; OpenResultsWindow switches deletion on for the window
    // it makes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1040, 600);

    auto* chooserLabel = new QLabel(QStringLiteral("比赛(&C)："), this);
    m_contests = new QComboBox(this);
    m_contests->setAccessibleName(QStringLiteral("比赛"));
    m_contests->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A long name is cut short in the chooser (its list shows it whole).
    m_contests->setMaximumWidth(m_contests->fontMetrics().horizontalAdvance(QString(24, QChar(u'名'))));
    chooserLabel->setBuddy(m_contests);
    m_newContest = new QPushButton(QStringLiteral("新比赛"), this);
    m_newContest->setAccessibleDescription(QStringLiteral("从现在起的停止计入新的一场比赛；以前的成绩都保留"));
    m_rename = new QPushButton(QStringLiteral("改名(&R)…"), this);
    m_rename->setAccessibleDescription(QStringLiteral("给显示的这场比赛改名"));
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    m_heading = new QLabel(this);
    m_heading->setTextFormat(Qt::PlainText); // a name is text, never markup
    m_heading->setAccessibleName(QStringLiteral("比赛名称"));
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_heading->setWordWrap(true); // a long name takes two lines rather than widening the window
    QFont headingFont = m_heading->font();
    // pointSizeF is not positive when the font is set in pixels, so the pixel size is scaled
    // instead, in integers: 13 px becomes 19 px.
    if (headingFont.pointSizeF() > 0) // the program's font may be set in pixels
        headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    else
        headingFont.setPixelSize(headingFont.pixelSize() * 3 / 2);
    headingFont.setBold(true);
    m_heading->setFont(headingFont);
    m_teams = new QPushButton(QStringLiteral("队伍(&T)…"), this);
    m_teams->setAccessibleDescription(QStringLiteral("本场比赛各组的队伍名"));
    auto* limitLabel = new QLabel(QStringLiteral("时限(&L)："), this);
    m_limit = new QLineEdit(this);
    m_limit->setAccessibleName(QStringLiteral("时限"));
    m_limit->setPlaceholderText(QStringLiteral("分:秒"));
    m_limit->setToolTip(QStringLiteral("本场比赛的时限，如 5:00；空或 0 为不限时"));
    m_limit->setMaxLength(9);
    // Wide enough for four digits of minutes and two of seconds, plus 16 px of margin.
    m_limit->setFixedWidth(m_limit->fontMetrics().horizontalAdvance(QStringLiteral("0000:00")) + 16);
    limitLabel->setBuddy(m_limit);
    m_setLimit = new QPushButton(QStringLiteral("设定时限"), this);
    // Every room's rows, with a contest server (hidden without one).
    m_allRooms = new QCheckBox(QStringLiteral("所有房间(&A)"), this);
    m_allRooms->setToolTip(QStringLiteral("显示比赛服务器上所有房间本场比赛的成绩"));
    m_rankingLabel = new QLabel(QStringLiteral("排名(&K)："), this);
    m_ranking = new QComboBox(this);
    m_ranking->setAccessibleName(QStringLiteral("排名"));
    m_ranking->addItem(QStringLiteral("所有房间一起排名"));
    m_ranking->addItem(QStringLiteral("每个房间分别排名"));
    m_rankingLabel->setBuddy(m_ranking);
    auto* roomsRow = new QHBoxLayout;
    roomsRow->addWidget(m_allRooms);
    roomsRow->addSpacing(12);
    roomsRow->addWidget(m_rankingLabel);
    roomsRow->addWidget(m_ranking);
    roomsRow->addStretch(1);
    // They stay hidden until SetContestServer is given a server.
    for (QWidget* w : std::initializer_list<QWidget*>{m_allRooms, m_rankingLabel, m_ranking})
        w->setVisible(false);

    auto* top = new QHBoxLayout;
    top->addWidget(chooserLabel);
    top->addWidget(m_contests);
    top->addWidget(m_rename);
    top->addWidget(m_delete);
    top->addStretch(1);
    top->addWidget(m_teams);
    top->addWidget(limitLabel);
    top->addWidget(m_limit);
    top->addWidget(m_setLimit);
    top->addWidget(m_newContest);

    m_model = new ResultsModel(m_follower->Results(), this);
    m_table = new QTableView(this);
    // Row heights before the rows: a long contest is not measured row by row.
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    m_table->setModel(m_model);
    m_table->setAccessibleName(QStringLiteral("成绩表"));
    // The lambda below sorts both models, so a switch between them keeps the same order.
    m_table->setSortingEnabled(false); // the header's clicks sort; see below
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false); // Tab leaves the table for the buttons
    m_table->setWordWrap(false);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The indicator is set before the connection, so this does not call sort.
    header->setSortIndicator(ResultsModel::Rank, Qt::AscendingOrder);
    header->setStretchLastSection(true);
    sizeColumns();
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        m_model->sort(column, order);
        // The rooms model follows the same column and order, so the check box can swap models
        // without reordering.
        if (m_roomsModel)
            m_roomsModel->sort(column, order);
    });
    // eventFilter turns Enter on a cell into sorting by its column.
    m_table->installEventFilter(this);

    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText); // it may name the journal's file
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* exportCsv = new QPushButton(QStringLiteral("导出CSV…"), this);
    auto* print = new QPushButton(QStringLiteral("打印…"), this);
    auto* pdf = new QPushButton(QStringLiteral("存为PDF…"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(exportCsv);
    bottom->addWidget(print);
    bottom->addWidget(pdf);
    // With autoDefault, Enter on a focused button presses it instead of passing to the window.
    for (QPushButton* b : {m_rename, m_delete, m_teams, m_setLimit, m_newContest, exportCsv, print, pdf})
        b->setAutoDefault(true); // Enter presses the focused button

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(roomsRow);
    layout->addWidget(m_heading);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);
    // Tab goes along the top row, then the rooms row, then the table, then the bottom buttons.
    setTabOrder(m_contests, m_rename);
    setTabOrder(m_rename, m_delete);
    setTabOrder(m_delete, m_teams);
    setTabOrder(m_teams, m_limit);
    setTabOrder(m_limit, m_setLimit);
    setTabOrder(m_setLimit, m_newContest);
    setTabOrder(m_newContest, m_allRooms);
    setTabOrder(m_allRooms, m_ranking);
    setTabOrder(m_ranking, m_table);
    setTabOrder(m_table, exportCsv);
    setTabOrder(exportCsv, print);
    setTabOrder(print, pdf);

    connect(m_newContest, &QPushButton::clicked, this, &ResultsWindow::StartNewContest);
    connect(m_rename, &QPushButton::clicked, this, &ResultsWindow::RenameShownContest);
    connect(m_delete, &QPushButton::clicked, this, &ResultsWindow::DeleteShownContest);
    connect(m_teams, &QPushButton::clicked, this, &ResultsWindow::EditTeams);
    connect(m_setLimit, &QPushButton::clicked, this, &ResultsWindow::SetLimitFromField);
    connect(m_limit, &QLineEdit::returnPressed, this, &ResultsWindow::SetLimitFromField);
    connect(exportCsv, &QPushButton::clicked, this, &ResultsWindow::askExportCsv);
    connect(print, &QPushButton::clicked, this, &ResultsWindow::askPrint);
    connect(pdf, &QPushButton::clicked, this, &ResultsWindow::askSavePdf);
    // activated fires only on the user's choice. The item's data holds the contest index, which is
    // not its position in the list, because unlisted contests are skipped.
    connect(m_contests, &QComboBox::activated, this, [this](int i) { showContest(m_contests->itemData(i).toInt()); });
    connect(m_follower.get(), &ResultsFollower::Changed, this, &ResultsWindow::journalChanged);
    connect(m_allRooms, &QCheckBox::toggled, this, &ResultsWindow::showRooms);
    // Item 1 is "每个房间分别排名".
    connect(m_ranking, &QComboBox::activated, this, [this](int i) { SetRanksPerRoom(i == 1); });

    // Remembered so journalChanged can tell whether the window was following the current contest
    // when it moves.
    m_current = m_follower->Results().CurrentContest();
    fillContests();
    showStatus();
    showLimit();
    m_table->setFocus();
    // The first row is current only if the contest has rows; otherwise no cell is current.
    if (m_model->rowCount() > 0)
        m_table->setCurrentIndex(m_model->index(0, 0));
}

// Deleting a null watcher does nothing. Putting m_model back on the table keeps the table from
// holding m_roomsModel while it is deleted.
ResultsWindow::~ResultsWindow()
{
    // The server's follower first (nothing more is handed over), then the
    // model of every room before the results it shows.
    delete m_watcher;
    m_table->setModel(m_model);
    delete m_roomsModel;
}

// Only columns with a width sample are resized, to its width plus 16 px; the others keep their
// width. The column list depends on ShowsRooms, so this runs again whenever the table changes
// models.
void ResultsWindow::sizeColumns()
{
    // Widths from the font, not from the rows: a long journal is not measured.
    const QFontMetrics fm = m_table->fontMetrics();
    QHeaderView* header = m_table->horizontalHeader();
    const QList<int> columns = ResultsColumnsIn(InWindow, ShowsRooms());
    for (int c = 0; c < columns.size(); ++c)
        if (const char16_t* sample = kResultsColumns[columns[c]].widthSample)
            header->resizeSection(c, fm.horizontalAdvance(QString::fromUtf16(sample)) + 16);
}

// Takes effect once: an empty conninfo is ignored, and so is any server after the first.
void ResultsWindow::SetContestServer(const QString& conninfo)
{
    if (!m_server.isEmpty() || conninfo.isEmpty())
        return;
    m_server = conninfo;
    m_roomsModel = new ResultsModel(m_roomsResults, this, true);
    // The new model starts in the local model's order.
    m_roomsModel->sort(m_model->SortColumn(), m_model->SortOrder());
    m_watcher = new RoomsWatcher(conninfo, this);
    connect(m_watcher, &RoomsWatcher::Read, this,
            [this](const std::shared_ptr<const RoomsReading>& reading) { TakeRoomsReading(*reading); });
    for (QWidget* w : std::initializer_list<QWidget*>{m_allRooms, m_rankingLabel, m_ranking})
        w->setVisible(true);
    m_newContest->setAccessibleDescription(
        QStringLiteral("在所有房间同时开始新的一场比赛：从现在起的停止计入新比赛；以前的成绩都保留"));
    // toggled is already connected, so this calls showRooms(true) before the watcher starts; the
    // status then reads "正在读取" until the first reading.
    m_allRooms->setChecked(true); // shows them
    m_watcher->Start();
}

bool ResultsWindow::ShowsRooms() const
{
    // Both are needed: without a server there is no rooms model, even if the box were checked.
    return m_roomsModel && m_allRooms->isChecked();
}

const ContestResults& ResultsWindow::shownResults() const
{
    return ShowsRooms() ? m_roomsResults : m_follower->Results();
}

int ResultsWindow::shownContest() const
{
    return ShowsRooms() ? m_roomsModel->Contest() : m_model->Contest();
}

// Does nothing without a server.
void ResultsWindow::showRooms(bool on)
{
    if (!m_roomsModel)
        return;
    ResultsModel* const model = on ? m_roomsModel : m_model;
    // sizeColumns runs only on a real swap, because the rooms columns differ from the local ones.
    if (m_table->model() != model) {
        m_table->setModel(model);
        sizeColumns();
    }
    // The sheet of every room is the shared contest's: nothing to choose.
    m_contests->setEnabled(!on);
    // Rename stays off for the shared sheet. Delete is off too, and when leaving rooms
    // showContestButtons decides it again from the local contest.
    m_rename->setEnabled(!on);
    m_ranking->setEnabled(on);
    m_rankingLabel->setEnabled(on);
    if (on)
        m_delete->setEnabled(false);
    else
        showContestButtons();
    showRoomsHeading();
}

void ResultsWindow::showRoomsHeading()
{
    m_heading->setText(ShowsRooms()
                           ? ContestTitle(m_roomsResults, m_roomsModel->Contest()) + QStringLiteral(" · 所有房间")
                           : ContestTitle(m_follower->Results(), m_model->Contest()));
    showStatus();
}

namespace {
// A stop on the sheet of every room, the same one in the next reading.
struct RoomsRowKey {
    QString room;
    int slot = 0;
    qint32 number = 0;
    WallTime stopped;
    friend bool operator==(const RoomsRowKey&, const RoomsRowKey&) = default;
};

RoomsRowKey keyOf(const ResultRow& r)
{
    return {r.room, r.group.slot, r.group.number, r.group.stopped};
}
} // namespace

// A reading with a problem keeps the old sheet and only stores the sentence, and m_serverReached
// goes false so StartNewContest refuses. Even a failed reading counts as read, so the status stops
// saying it is reading. A good reading replaces the sheet but keeps the current row and scroll
// position.
void ResultsWindow::TakeRoomsReading(const RoomsReading& reading)
{
    if (!m_roomsModel)
        return;
    m_roomsRead = true;
    m_serverReached = !reading.problem;
    if (reading.problem) {
        // What was read before stays shown, under the sentence.
        m_roomsProblem = ProblemSentence(reading.problem);
    } else {
        m_roomsProblem.clear();
        // Each reading is a new sheet: the current cell and the scroll stay
        // on the row they were on, as on this board's own sheet.
        const QModelIndex current = ShowsRooms() ? m_table->currentIndex() : QModelIndex();
        std::optional<RoomsRowKey> kept;
        if (current.isValid())
            kept = keyOf(m_roomsModel->RowAt(current.row()));
        const int scrolled = m_table->verticalScrollBar()->value();
        m_roomsResults = reading.results;
        // A reading arrives with its own ranking, so the chooser's choice is applied again before
        // the model takes the rows.
        m_roomsResults.SetRanksPerRoom(m_ranking->currentIndex() == 1);
        QSet<QString> rooms;
        for (const ResultRow& r : m_roomsResults.Rows())
            rooms.insert(r.room);
        // Counts distinct room names among the rows, for the status line.
        m_roomCount = int(rooms.size());
        m_roomsModel->SetContest(m_roomsResults.CurrentContest());
        if (kept) {
            // Without a match, the old row is clamped to the new last row: row 7 with 5 rows left
            // gives row 4. With no rows left it is -1 and nothing is selected.
            int row = qMin(current.row(), m_roomsModel->rowCount() - 1);
            for (int i = 0; i < m_roomsModel->rowCount(); ++i)
                if (keyOf(m_roomsModel->RowAt(i)) == *kept) {
                    row = i;
                    break;
                }
            if (row >= 0) // selected as a click would (its whole row)
                m_table->setCurrentIndex(m_roomsModel->index(row, current.column()));
            // The scroll bar is restored after the selection, so making a row current does not
            // move the view.
            m_table->verticalScrollBar()->setValue(scrolled);
        }
    }
    // The heading and status change only while the rooms sheet is shown; showRooms refreshes them
    // when it is switched on.
    if (ShowsRooms())
        showRoomsHeading();
}

// Keeps the chooser in step when called from code, and re-ranks the last reading without waiting
// for a new one.
void ResultsWindow::SetRanksPerRoom(bool perRoom)
{
    if (m_ranking->currentIndex() != (perRoom ? 1 : 0))
        m_ranking->setCurrentIndex(perRoom ? 1 : 0);
    if (!m_roomsModel)
        return;
    m_roomsResults.SetRanksPerRoom(perRoom);
    // SetContest makes the model take the re-ranked rows.
    m_roomsModel->SetContest(m_roomsResults.CurrentContest());
}

// Enter sorts by the current cell's column: ascending, or descending when already ascending by
// that column. Any other sort gives ascending.
bool ResultsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a cell sorts by its column (again: the other way round), so
    // sorting needs no mouse.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_table->currentIndex().isValid()) {
            const int column = m_table->currentIndex().column();
            const ResultsModel* shown = ShowsRooms() ? m_roomsModel : m_model;
            const Qt::SortOrder order = shown->SortColumn() == column && shown->SortOrder() == Qt::AscendingOrder
                ? Qt::DescendingOrder
                : Qt::AscendingOrder;
            // Setting the indicator emits sortIndicatorChanged, and the constructor's lambda sorts
            // both models.
            m_table->horizontalHeader()->setSortIndicator(column, order);
            // The key is consumed here, so the table does not also act on it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Decides whether the shown contest moves. A restart of the journal always moves it. If contest 2
// was shown and current and contest 3 starts, the window moves to 3. If contest 1 was shown while
// 2 was current, it stays on 1 and only updates. A shown contest that is no longer listed gives
// way to the current one.
void ResultsWindow::journalChanged(bool restarted)
{
    const ContestResults& results = m_follower->Results();
    const int shown = m_model->Contest();
    // The window went along with the current contest: it follows a new one
    // (or the one before a deleted current one); a contest shown that is
    // deleted gives way to the current one too.
    const bool follow =
        restarted || (shown == m_current && results.CurrentContest() != m_current) || !results.Listed(shown);
    m_current = results.CurrentContest();
    if (follow)
        m_model->SetContest(m_current);
    else
        m_model->Update(false);
    fillContests();
    showStatus();
    showLimit();
    if (ShowsRooms())
        showRooms(true);
}

// Called from the chooser.
void ResultsWindow::showContest(int contest)
{
    m_model->SetContest(contest);
    fillContests();
    showStatus();
}

// The field shows the current contest's limit, not the shown contest's. It is left alone while it
// has focus, so a value being typed is not overwritten.
void ResultsWindow::showLimit()
{
    const QString shown = LimitText(m_follower->Results().Current().limitMs);
    if (!m_limit->hasFocus() && m_limit->text() != shown)
        m_limit->setText(shown);
}

// Opens a new Journal for each change. Share adds the note only when a server is set. OnFailure
// keeps the last message, and any message counts as failure: it is shown, false is returned and
// the follower is not refreshed. After a success, Refresh reads the new fact back.
bool ResultsWindow::writeJournal(const std::function<void(Journal&)>& write, bool share)
{
    Journal journal(m_follower->FileName(), m_clock, m_system);
    // With a contest server: for every room (its sender takes it there).
    if (share && !m_server.isEmpty())
        journal.SetFactNote(QLatin1String(kShareNote));
    QString failure;
    journal.OnFailure = [&failure](const QString& message) { failure = message; };
    write(journal);
    if (!failure.isEmpty()) {
        ShowError(failure);
        return false;
    }
    m_follower->Refresh();
    return true;
}

void ResultsWindow::EditTeams()
{
    // The dialog edits the current contest's team names, whichever contest is shown.
    TeamsDialog dialog(m_follower->Results().Current().names, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    NameTeams(dialog.Changes());
}

bool ResultsWindow::NameTeams(const QList<std::pair<qint32, QString>>& changes)
{
    // An empty list writes nothing and counts as success.
    if (changes.isEmpty())
        return true;
    return writeJournal([&changes](Journal& journal) { journal.NameTeams(changes); }, true);
}

void ResultsWindow::SetLimitFromField()
{
    const QString text = m_limit->text().trimmed();
    // An empty field means 0, no limit. ParseLimit's empty optional means text it cannot read.
    const std::optional<qint64> limit = text.isEmpty() ? std::optional<qint64>(0) : ParseLimit(text);
    if (!limit) {
        ShowError(QStringLiteral("“%1”不是时限：请写成 分:秒（如 5:00），空或 0 为不限时。").arg(text));
        return;
    }
    // An unchanged limit writes nothing; the field only gets the limit's own text.
    if (*limit == m_follower->Results().Current().limitMs) {
        m_limit->setText(LimitText(*limit));
        return;
    }
    if (writeJournal([&limit](Journal& journal) { journal.SetLimit(*limit); }, true))
        m_limit->setText(LimitText(*limit));
}

// Rewrites existing items in place and adds or removes only at the end, so an open list keeps its
// length where possible. Signals are blocked while the list changes. With contests 0 to 2 and 1
// not listed, the items are contest 0 and contest 2. findData gives -1 for an unlisted shown
// contest, and then no item is selected.
void ResultsWindow::fillContests()
{
    const ContestResults& results = m_follower->Results();
    const int n = int(results.Contests().size());
    QSignalBlocker block(m_contests);
    int item = 0;
    for (int c = 0; c < n; ++c) {
        if (!results.Listed(c))
            continue;
        QString label = ContestHeading(results, c);
        if (c == results.CurrentContest())
            label += QStringLiteral("（当前）");
        if (item < m_contests->count()) {
            m_contests->setItemText(item, label);
            m_contests->setItemData(item, c);
        } else {
            m_contests->addItem(label, c);
        }
        ++item;
    }
    while (m_contests->count() > item)
        m_contests->removeItem(m_contests->count() - 1);
    m_contests->setCurrentIndex(m_contests->findData(m_model->Contest()));
    m_heading->setText(ContestTitle(results, m_model->Contest()));
    showContestButtons();
}

// Delete is enabled only when DeleteRefusal is empty; the refusal or the plain description goes on
// the tooltip and in the accessible description.
void ResultsWindow::showContestButtons()
{
    const QString refusal = m_follower->Results().DeleteRefusal(m_model->Contest());
    m_delete->setEnabled(refusal.isEmpty());
    // Said on the button, enabled or not (a tooltip shows on a disabled one).
    const QString why = refusal.isEmpty() ? QStringLiteral("删除显示的这场比赛（它还没有成绩）") : refusal;
    m_delete->setToolTip(why);
    m_delete->setAccessibleDescription(why);
}

// The rooms sheet has its own line. Otherwise a journal that is missing or cannot be read replaces
// the count, and skipped bad lines are added to the count.
void ResultsWindow::showStatus()
{
    const ContestResults& results = m_follower->Results();
    QString text;
    if (ShowsRooms()) {
        if (!m_roomsRead)
            text = QStringLiteral("所有房间：正在读取比赛服务器…");
        else
            text = QStringLiteral("所有房间：共 %1 条成绩，%2 个房间").arg(m_roomsModel->rowCount()).arg(m_roomCount);
        if (!m_roomsProblem.isEmpty())
            text += QStringLiteral("；无法读取比赛服务器：") + m_roomsProblem;
    } else if (m_follower->Status() != JournalTail::Status::Ok) {
        text = m_follower->Status() == JournalTail::Status::Missing
            ? QStringLiteral("还没有记录任何成绩。")
            : TailProblem(m_follower->Status(), m_follower->FileName());
    } else {
        text = QStringLiteral("共 %1 条成绩").arg(m_model->rowCount());
        if (results.BadLines() > 0)
            text += QStringLiteral("；记录中有 %1 行损坏，已跳过").arg(results.BadLines());
    }
    m_status->setText(text);
}

// The index after the last contest is the one a new contest will take: with 3 contests that is
// index 3, followed by today's date in ISO form.
QString ResultsWindow::DefaultContestName() const
{
    // The next contest's title by its number, as if it had no name.
    const ContestResults& results = m_follower->Results();
    return ContestTitle(results, int(results.Contests().size())) + u' '
        + m_system.wallNow().date().toString(Qt::ISODate);
}

namespace {
// Why a contest's name cannot be one, or empty; name cleaned as it is kept.
QString contestNameProblem(QString& name)
{
    // CleanContestName edits name in place, so callers keep the cleaned text.
    switch (CleanContestName(name)) {
    case NameProblem::None: return {};
    case NameProblem::Empty: return QStringLiteral("比赛名称是空的：请写上名称。");
    case NameProblem::ControlCharacter: return QStringLiteral("比赛名称里有控制字符：请只写文字。");
    case NameProblem::TooLong: return QStringLiteral("比赛名称最多%1个字。").arg(kMaxContestNameChars);
    }
    // Reached only by a value outside the listed cases.
    return {};
}
} // namespace

// Asks until the name is acceptable or the dialog is cancelled. The cleaned name is returned, and
// after an error the dialog reopens with the raw text that was typed.
std::optional<QString> ResultsWindow::askContestName(const QString& caption, const QString& prompt, QString text)
{
    for (;;) {
        const std::optional<QString> typed = AskText(caption, prompt, text, kMaxContestNameChars, this, m_clock);
        if (!typed)
            return std::nullopt;
        QString name = *typed;
        const QString problem = contestNameProblem(name);
        if (problem.isEmpty())
            return name;
        ShowError(problem);
        text = *typed; // asked again with what was typed
    }
}

void ResultsWindow::StartNewContest()
{
    QString prompt = QStringLiteral("新比赛的名称：");
    // With a server, a new contest needs a good reading first, since the contest is shared by
    // every room. The problem sentence, if there is one, is added in full-width brackets.
    if (!m_server.isEmpty()) {
        // One contest in every room: begun where every room learns of it.
        if (!m_serverReached) {
            ShowError(QStringLiteral("没有连上比赛服务器%1：新比赛要在所有房间同时开始，请连上后再试。")
                          .arg(m_roomsProblem.isEmpty() ? QString() : QStringLiteral("（") + m_roomsProblem + u'）'));
            return;
        }
        prompt = QStringLiteral("新比赛将在所有房间同时开始：每个房间从现在起的停止都计入新比赛，以前的成绩都保留。\n"
                                "新比赛的名称：");
    }
    if (const auto name = askContestName(QStringLiteral("新比赛"), prompt, DefaultContestName()))
        NewContest(*name);
}

void ResultsWindow::RenameShownContest()
{
    const int contest = m_model->Contest();
    const QString now = ContestTitle(m_follower->Results(), contest);
    // The current title is offered for editing. A name that is unchanged after cleaning writes
    // nothing.
    const auto name = askContestName(QStringLiteral("比赛改名"), QStringLiteral("“%1”的新名称：").arg(now), now);
    if (name && *name != now)
        RenameContest(contest, *name);
}

void ResultsWindow::DeleteShownContest()
{
    const int contest = m_model->Contest();
    // DeleteRefusal is checked before asking and again in DeleteContest.
    if (const QString refusal = m_follower->Results().DeleteRefusal(contest); !refusal.isEmpty()) {
        ShowError(refusal);
        return;
    }
    const QString title = ContestTitle(m_follower->Results(), contest);
    AskYesNo(
        QStringLiteral("删除比赛“%1”？它没有成绩；删除后不再列出。").arg(title), QStringLiteral("删除比赛"),
        [window = QPointer<ResultsWindow>(this), contest](bool yes) {
            if (yes && window)
                window->DeleteContest(contest);
        },
        this, m_clock);
}

// Checks the name itself, because it may be called without askContestName.
bool ResultsWindow::NewContest(QString name)
{
    if (const QString problem = contestNameProblem(name); !problem.isEmpty()) {
        ShowError(problem);
        return false;
    }
    return writeJournal([&name](Journal& journal) { journal.NewContest(name); }, true);
}

bool ResultsWindow::RenameContest(int contest, QString name)
{
    if (const QString problem = contestNameProblem(name); !problem.isEmpty()) {
        ShowError(problem);
        return false;
    }
    if (!m_follower->Results().Listed(contest)) {
        ShowError(QStringLiteral("这场比赛已不存在。"));
        return false;
    }
    // No share flag is passed here, unlike the new-contest, limit and team writes.
    return writeJournal([&](Journal& journal) { journal.RenameContest(contest, name); });
}

bool ResultsWindow::DeleteContest(int contest)
{
    // What the journal has now: a stop recorded since the question was asked
    // keeps the contest.
    m_follower->Refresh();
    if (const QString refusal = m_follower->Results().DeleteRefusal(contest); !refusal.isEmpty()) {
        ShowError(refusal);
        return false;
    }
    return writeJournal([contest](Journal& journal) { journal.DeleteContest(contest); });
}

namespace {
// The records the window's files never go onto: those beside the journal it
// reads, and those of the program's own results place.
QStringList recordsOf(const QString& journal)
{
    // Files that exports must not overwrite.
    return RecordFilesBeside(journal) + RecordFilesOf(TimerIniLocation());
}
} // namespace

QString ResultsWindow::ExportCsv(const QString& fileName) const
{
    // Writes the sheet on screen: the rooms sheet or the local one.
    return WriteResultsCsv(shownResults(), shownContest(), fileName, recordsOf(m_follower->FileName()));
}

QString ResultsWindow::SavePdf(const QString& fileName) const
{
    // SaveSheetPdf is not given the record list, so the target is refused here first.
    if (const QString refused = ExportTargetRefusal(fileName, recordsOf(m_follower->FileName())); !refused.isEmpty())
        return refused;
    return SaveSheetPdf(shownResults(), shownContest(), fileName);
}

void ResultsWindow::askExportCsv()
{
    // The suggested name comes from SheetFileName; a cancelled dialog returns an empty name and
    // nothing is written.
    const QString name = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出成绩"), SheetFileName(shownResults(), shownContest(), QStringLiteral(".csv")),
        QStringLiteral("CSV (*.csv)"));
    if (name.isEmpty())
        return;
    if (const QString error = ExportCsv(name); !error.isEmpty())
        ShowError(error);
}

void ResultsWindow::askSavePdf()
{
    const QString name = QFileDialog::getSaveFileName(
        this, QStringLiteral("存为PDF"), SheetFileName(shownResults(), shownContest(), QStringLiteral(".pdf")),
        QStringLiteral("PDF (*.pdf)"));
    if (name.isEmpty())
        return;
    if (const QString error = SavePdf(name); !error.isEmpty())
        ShowError(error);
}

void ResultsWindow::askPrint()
{
    // The document name is the title the print system shows for the job.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("成绩 · ") + ContestTitle(shownResults(), shownContest()));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // PrintSheet returns false when the printer or its PDF file could not be opened.
    if (!PrintSheet(shownResults(), shownContest(), printer))
        ShowError(QStringLiteral("Unable to print the results."));
}

namespace {
// The one results window opened from a board, if any.
QPointer<ResultsWindow> openWindow;
// The contest server its window follows, if any.
QString contestServer;

// The application ends: the window goes with it (it has no parent to take it).
void deleteOpenWindow()
{
    // Deleting a null pointer does nothing, so the routine is harmless when no window is open.
    delete openWindow.data();
}
} // namespace

ResultsWindow* OpenResultsWindow(const ResultsPlace& place)
{
    // The static initialiser registers deleteOpenWindow exactly once, on the first call.
    static const bool cleanedUp = (qAddPostRoutine(deleteOpenWindow), true);
    Q_UNUSED(cleanedUp);
    QPointer<ResultsWindow>& open = openWindow;
    const QString journal = JournalFileNameFor(place.file);
    // A window following another journal is deleted at once, so the check below makes a new one.
    if (open && open->Follower().FileName() != journal) {
        open->close();
        delete open.data();
    }
    if (!open) {
        open = new ResultsWindow(journal);
        open->setAttribute(Qt::WA_DeleteOnClose);
        // SetContestServer ignores an empty server, so a window without one keeps the rooms
        // controls hidden.
        open->SetContestServer(contestServer);
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open.data();
}

void SetResultsContestServer(const QString& conninfo)
{
    // Used only by windows made afterwards: an open window keeps the server it was made with.
    contestServer = conninfo;
}
