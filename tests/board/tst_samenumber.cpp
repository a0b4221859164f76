// A number another box already shows: adding it, or renumbering a box to
// it, asks first, naming the number; Yes makes a second box of that number,
// No changes nothing. Both boxes are groups of their own on the sheet, each
// ranked, told apart by their slots.
#include "support/TestSupport.h"

#include "contest/ContestResults.h"
#include "contest/JournalTail.h"
#include "journal/Journal.h"

using namespace support;

class SameNumberTest : public QObject, BoardFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir; // each test a folder of its own

    QString ini() const { return dir->filePath("timer.ini"); }
    QList<qint32> numbersShown() const
    {
        QList<qint32> out;
        for (GroupBox* box : board->Boxes())
            if (box->isVisible())
                out << numberOf(box);
        return out;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        openBoard(ini());
    }
    void cleanup() { closeBoard(); }

    // The board has boxes 2 (stopped), 5 (waiting) and 9 (hidden); an
    // operator adds a number or renumbers the stopped box 2.
    void asked_data()
    {
        QTest::addColumn<bool>("renumber");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("question"); // empty: none asked
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QList<qint32>>("after");
        const QString add5 = QStringLiteral("已有第[ 5 ]组，仍然新增？");
        const QString to5 = QStringLiteral("已有第[ 5 ]组，仍然改为此组号？");
        QTest::newRow("add a new number") << false << "7"
                                          << "" << false << QList<qint32>{2, 5, 7};
        QTest::newRow("add a number shown: yes") << false << "5" << add5 << true << QList<qint32>{2, 5, 5};
        QTest::newRow("add a number shown: no") << false << "5" << add5 << false << QList<qint32>{2, 5};
        QTest::newRow("leading zeros: the same number") << false << "005" << add5 << true << QList<qint32>{2, 5, 5};
        QTest::newRow("a hidden box's number") << false << "9"
                                               << "" << false << QList<qint32>{2, 5, 9};
        QTest::newRow("renumber to a number shown: yes") << true << "5" << to5 << true << QList<qint32>{5, 5};
        QTest::newRow("renumber to a number shown: no") << true << "5" << to5 << false << QList<qint32>{2, 5};
        QTest::newRow("renumber to its own number") << true << "2"
                                                    << "" << false << QList<qint32>{2, 5};
    }
    void asked()
    {
        QFETCH(bool, renumber);
        QFETCH(QString, typed);
        QFETCH(QString, question);
        QFETCH(bool, yes);
        QFETCH(QList<qint32>, after);
        GroupBox* two = add("2");
        start(two);
        stop(two);
        add("5");
        GroupBox* nine = add("9");
        start(nine);
        stop(nine);
        this->renumber(nine, "0");
        QCOMPARE(numbersShown(), (QList<qint32>{2, 5}));
        const int boxes = int(board->Boxes().size());

        if (renumber)
            this->renumber(two, typed);
        else
            addGroupByKeyboard(board.get(), typed);
        if (question.isEmpty()) {
            QVERIFY(openQuestions().isEmpty());
        } else {
            QMessageBox* q = openQuestion(question);
            QVERIFY2(q, qPrintable(question));
            QCOMPARE(board->Boxes().size(), boxes); // nothing done yet
            answer(q, yes);
        }
        QCOMPARE(numbersShown(), after);
        if (renumber && (yes || question.isEmpty()))
            QCOMPARE(stateOf(two), qint32(GroupState::Waiting));
    }

    // Two boxes of number 5 timed: the sheet ranks both, each noting its
    // slot; the one timed again counts once, with its last stop.
    void bothOnTheSheet()
    {
        GroupBox* first = add("5");
        auto seen = answerInput("5");
        pressCtrlN(board.get());
        QTRY_VERIFY(seen->shown);
        answer(openQuestion(QStringLiteral("已有第[ 5 ]组，仍然新增？")), true);
        GroupBox* second = board->Boxes().last();
        QVERIFY(second != first);
        start(first);
        start(second);
        pass(20'000);
        stop(second);
        pass(10'000);
        stop(first);

        ContestResults r;
        QCOMPARE(ReadResultsFile(board->RunJournal().FileName(), r), JournalTail::Status::Ok);
        QCOMPARE(r.Rows().size(), 2);
        const ResultRow& a = r.Rows()[0]; // the second box, stopped first
        const ResultRow& b = r.Rows()[1];
        QCOMPARE(a.group.slot, 2);
        QCOMPARE(a.rank, 1);
        QCOMPARE(b.group.slot, 1);
        QCOMPARE(b.rank, 2);
        QCOMPARE(NoteText(a.notes, a.group.slot), QStringLiteral("同号 第2格"));
        QCOMPARE(NoteText(b.notes, b.group.slot), QStringLiteral("同号 第1格"));
    }
};

QTEST_MAIN(SameNumberTest)
#include "tst_samenumber.moc"
