#pragma once
// The results window "成绩": every stop of a contest as a table, ranked,
// following the journal while the board records, under the contest's name;
// "新比赛" begins a new contest under the name asked for, "改名" renames the
// contest shown and "删除" deletes it while it has no stop; "队伍" names the current contest's teams and "时限" sets
// its time limit (lines of the journal too); the sheet is exported as CSV, printed or saved as PDF.
//
// With a contest server (SetContestServer) the window also shows every
// room's rows of the shared contest, read from the server on a thread of its
// own ("所有房间", on by default: a 房间 column; ranked across rooms, or each
// room apart on request); the CSV, the printout and the PDF are then of
// every room. "新比赛" says it begins the new contest in every room and is
// refused while the server is out of reach; the contest's lines the window
// writes are marked for the server to share with every room.
#include "contest/JournalTail.h"
#include "results/ResultsModel.h"
#include "system/Clock.h"
#include "system/SystemInfo.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class RoomsWatcher;
struct RoomsReading;
class QLabel;
class QLineEdit;
class QPushButton;
class TeamsDialog;
class Journal;
class QTableView;
struct ResultsPlace;

class ResultsWindow : public QWidget {
    Q_OBJECT
public:
    // journalFile: timer-journal.csv of the results place (the earlier
    // timer-log.csv beside it is read first).
    explicit ResultsWindow(const QString& journalFile, Clock& clock = Clock::steady(),
                           SystemInfo& system = SystemInfo::real(), QWidget* parent = nullptr);
    ~ResultsWindow() override;

    ResultsFollower& Follower() { return *m_follower; }
    ResultsModel& Model() { return *m_model; }
    QTableView* Table() const { return m_table; }
    QComboBox* ContestChooser() const { return m_contests; }
    QPushButton* NewContestButton() const { return m_newContest; }
    QPushButton* RenameButton() const { return m_rename; }
    QPushButton* DeleteButton() const { return m_delete; }
    QLabel* Heading() const { return m_heading; }
    QLabel* StatusLine() const { return m_status; }
    QPushButton* TeamsButton() const { return m_teams; }
    QLineEdit* LimitField() const { return m_limit; }
    QPushButton* LimitButton() const { return m_setLimit; }
    QCheckBox* AllRoomsBox() const { return m_allRooms; }
    QComboBox* RankingChooser() const { return m_ranking; }
    ResultsModel* RoomsModel() const { return m_roomsModel; }
    const ContestResults& RoomsResults() const { return m_roomsResults; }

    // Follows every room's results on the contest server of conninfo (a
    // reading a moment after this call, then whenever a board sends a line).
    void SetContestServer(const QString& conninfo);
    // Whether every room's rows are shown (the server set and 所有房间 on).
    bool ShowsRooms() const;
    // A reading of every room (as the server's follower hands it).
    void TakeRoomsReading(const RoomsReading& reading);
    // Each room ranked apart (true) or every room together.
    void SetRanksPerRoom(bool perRoom);

    // "队伍…": the dialog of the current contest's teams; "确定" writes what
    // changed into the journal.
    void EditTeams();
    // Writes changes (number -> name, empty: no name) for the current contest.
    bool NameTeams(const QList<std::pair<qint32, QString>>& changes);
    // "设定时限": the limit field's m:ss (empty or 0: none) for the current
    // contest; a text that is no time is said and nothing changes.
    void SetLimitFromField();

    // "新比赛": asks for the new contest's name (a default offered); OK writes
    // a contest line into the journal and the window shows the new contest;
    // Cancel writes nothing. A name that cannot be one is said and asked again.
    void StartNewContest();
    // "改名": asks for the shown contest's new name.
    void RenameShownContest();
    // "删除": asks whether to delete the shown contest, which has no stop.
    void DeleteShownContest();
    // What the three write, each refusing (in an error box) what cannot be:
    // a name that is empty, holds a control character or is too long; the
    // deletion of a contest with a stop, or of the only one listed.
    bool NewContest(QString name);
    bool RenameContest(int contest, QString name);
    bool DeleteContest(int contest);
    // The name "新比赛" offers: "第4场比赛 2026-12-14" (the number the new
    // contest gets, today's date on the program's clock).
    QString DefaultContestName() const;
    // The sheet of the contest shown, to a file; an error sentence or empty.
    QString ExportCsv(const QString& fileName) const;
    QString SavePdf(const QString& fileName) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void journalChanged(bool restarted);
    void fillContests();
    void showContest(int contest);
    void showContestButtons();
    std::optional<QString> askContestName(const QString& caption, const QString& prompt, QString text);
    void showStatus();
    void askExportCsv();
    void askPrint();
    void askSavePdf();
    void showLimit();
    // share: a line of the contest every room shares (with a server).
    bool writeJournal(const std::function<void(Journal&)>& write, bool share = false);
    void showRooms(bool on);
    void showRoomsHeading();
    void sizeColumns();
    const ContestResults& shownResults() const;
    int shownContest() const;

    Clock& m_clock;
    SystemInfo& m_system;
    std::unique_ptr<ResultsFollower> m_follower;
    ResultsModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QComboBox* m_contests = nullptr;
    QPushButton* m_newContest = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_delete = nullptr;
    QLabel* m_heading = nullptr;
    int m_current = -1; // the journal's current contest as last shown
    QLabel* m_status = nullptr;
    QPushButton* m_teams = nullptr;
    QLineEdit* m_limit = nullptr;
    QPushButton* m_setLimit = nullptr;
    // Every room, with a contest server.
    QString m_server;
    RoomsWatcher* m_watcher = nullptr;
    ContestResults m_roomsResults;
    ResultsModel* m_roomsModel = nullptr;
    QCheckBox* m_allRooms = nullptr;
    QLabel* m_rankingLabel = nullptr;
    QComboBox* m_ranking = nullptr;
    QString m_roomsProblem; // the last reading's, one sentence
    bool m_roomsRead = false;
    bool m_serverReached = false;
    int m_roomCount = 0;
};

// The one results window of the program for a results place, opened (or
// raised when open) beside the board; with the contest server named by
// SetResultsContestServer (empty: none) when it opens.
ResultsWindow* OpenResultsWindow(const ResultsPlace& place);
void SetResultsContestServer(const QString& conninfo);
