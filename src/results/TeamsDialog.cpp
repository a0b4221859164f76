/*
 * Builds the teams dialog: a two-column table filled from the number-to-name map, Add and Delete
 * buttons, and the Insert and Delete keys on the table, with OK closing the dialog only once every
 * row passes Check. Check walks the rows from the top, skips rows left blank in both cells, and
 * stops at the first bad number, repeated number or bad name, returning its sentence and cell.
 * Changes runs Check and compares the result with the map the dialog was built from, kept in
 * m_before. accept first commits an open cell editor, then either closes or makes the faulty cell
 * current and shows the sentence.
 */
#include "results/TeamsDialog.h"

#include "contest/ContestFacts.h"
#include "widgets/Dialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Column indexes of the table: the group number is 0 and the name is 1. Problem::column holds one
// of these values.
enum { NumberColumn, NameColumn };

// Every cell, number or name, gets the same flags: selectable, enabled and editable. No drag or
// check flag is set.
QTableWidgetItem* plainItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    return item;
}
} // namespace

TeamsDialog::TeamsDialog(const QHash<qint32, QString>& names, QWidget* parent) : QDialog(parent), m_before(names)
{
    setWindowTitle(QStringLiteral("队伍"));
    resize(420, 480);
    auto* intro =
        new QLabel(QStringLiteral("本场比赛的队伍：组号和队伍名（队伍名最多%1个字）").arg(kMaxTeamNameChars), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);

    m_table = new QTableWidget(0, 2, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("组号"), QStringLiteral("队伍名")});
    m_table->setAccessibleName(QStringLiteral("队伍"));
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(NumberColumn, 90);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    m_table->setTabKeyNavigation(false); // Tab leaves the table for the buttons
    m_table->setWordWrap(false);
    // The rows are shown in ascending number order whatever order the hash yields. Keys {12, 3, 7}
    // give rows 3, 7, 12.
    QList<qint32> numbers = names.keys();
    std::sort(numbers.begin(), numbers.end());
    m_table->setRowCount(int(numbers.size()));
    for (int r = 0; r < numbers.size(); ++r) {
        m_table->setItem(r, NumberColumn, plainItem(QString::number(numbers[r])));
        m_table->setItem(r, NameColumn, plainItem(names.value(numbers[r])));
    }
    // Lets eventFilter below receive the table's own key presses and turn Insert into AddRow and
    // Delete into DeleteRow.
    m_table->installEventFilter(this);

    m_add = new QPushButton(QStringLiteral("添加(&A)"), this);
    m_add->setAccessibleDescription(QStringLiteral("添加一行：先输入组号，再输入队伍名"));
    m_delete = new QPushButton(QStringLiteral("删除(&D)"), this);
    m_delete->setAccessibleDescription(QStringLiteral("删除当前一行"));
    connect(m_add, &QPushButton::clicked, this, &TeamsDialog::AddRow);
    connect(m_delete, &QPushButton::clicked, this, &TeamsDialog::DeleteRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TeamsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TeamsDialog::reject);

    auto* side = new QHBoxLayout;
    side->addWidget(m_add);
    side->addWidget(m_delete);
    side->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_table, 1);
    layout->addLayout(side);
    layout->addWidget(buttons);
    setTabOrder(m_table, m_add);
    setTabOrder(m_add, m_delete);

    // With at least one row, the first row's name cell is current, so typing edits a name at once
    // (AnyKeyPressed).
    m_table->setFocus();
    if (m_table->rowCount() > 0)
        m_table->setCurrentCell(0, NameColumn);
}

void TeamsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_table->setFocus(); // the table first, not the default button
}

bool TeamsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Keys reach the table itself only while no cell is being edited.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Insert) {
            AddRow();
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            DeleteRow();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TeamsDialog::AddRow()
{
    // The new row is always appended at the bottom, never inserted at the current row. Its cells
    // are real empty items, so editItem has an item to open, and its number cell opens for editing
    // straight away.
    const int r = m_table->rowCount();
    m_table->insertRow(r);
    m_table->setItem(r, NumberColumn, plainItem(QString()));
    m_table->setItem(r, NameColumn, plainItem(QString()));
    m_table->setFocus();
    m_table->setCurrentCell(r, NumberColumn);
    m_table->editItem(m_table->item(r, NumberColumn));
}

void TeamsDialog::DeleteRow()
{
    // With no current row (-1) nothing is removed. Otherwise the same index stays current, clamped
    // to the new last row: deleting index 4 of 5 rows makes index 3 current. The column is kept,
    // or 0 when none is current.
    const int r = m_table->currentRow();
    if (r < 0)
        return;
    m_table->removeRow(r);
    m_table->setFocus();
    if (m_table->rowCount() > 0)
        m_table->setCurrentCell(qMin(r, m_table->rowCount() - 1),
                                m_table->currentColumn() < 0 ? 0 : m_table->currentColumn());
}

std::optional<TeamsDialog::Problem> TeamsDialog::Check(QHash<qint32, QString>* names) const
{
    // rowOf remembers the row where each number was first accepted, for the duplicate message. out
    // is copied to the caller only when every row passes, so on a problem the caller's map is left
    // untouched.
    QHash<qint32, int> rowOf;
    QHash<qint32, QString> out;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QString numberText = m_table->item(r, NumberColumn) ? m_table->item(r, NumberColumn)->text() : QString();
        QString name = m_table->item(r, NameColumn) ? m_table->item(r, NameColumn)->text() : QString();
        if (numberText.trimmed().isEmpty() && name.trimmed().isEmpty())
            continue; // an empty row added and left
        // A row with text in only one of its two cells is still checked. A name with no number
        // fails here, because ParseGroupNumber then has nothing to accept.
        const std::optional<qint32> number = ParseGroupNumber(numberText);
        if (!number)
            return Problem{QStringLiteral("第%1行：组号要写成数字。").arg(r + 1), r, NumberColumn};
        // Number 5 at index 1 and again at index 4 gives "第5行：组号 5 已在第2行。", and the number cell at
        // index 4 is the cell at fault.
        if (rowOf.contains(*number))
            return Problem{
                QStringLiteral("第%1行：组号 %2 已在第%3行。").arg(r + 1).arg(*number).arg(rowOf[*number] + 1), r,
                NumberColumn};
        switch (CleanTeamName(name)) {
        case NameProblem::None: break;
        case NameProblem::Empty: return Problem{QStringLiteral("第%1行：队伍名是空的。").arg(r + 1), r, NameColumn};
        case NameProblem::ControlCharacter:
            return Problem{QStringLiteral("第%1行：队伍名里有控制字符。").arg(r + 1), r, NameColumn};
        case NameProblem::TooLong:
            return Problem{QStringLiteral("第%1行：队伍名最多%2个字。").arg(r + 1).arg(kMaxTeamNameChars), r,
                           NameColumn};
        }
        rowOf.insert(*number, r);
        out.insert(*number, name);
    }
    if (names)
        *names = out;
    return std::nullopt;
}

// Returns an empty list both when Check finds a problem and when nothing changed.
QList<std::pair<qint32, QString>> TeamsDialog::Changes() const
{
    QHash<qint32, QString> after;
    if (Check(&after))
        return {};
    QList<std::pair<qint32, QString>> changes;
    QList<qint32> numbers = after.keys();
    std::sort(numbers.begin(), numbers.end());
    // Added or renamed numbers come first, in ascending order, then numbers no longer present,
    // each paired with an empty name and also ascending. Before {1:A, 2:B} and after {2:C, 3:D}
    // give (2,C), (3,D), (1,"").
    for (qint32 n : numbers)
        if (m_before.value(n) != after.value(n))
            changes.append({n, after.value(n)});
    QList<qint32> gone = m_before.keys();
    std::sort(gone.begin(), gone.end());
    for (qint32 n : gone)
        if (!after.contains(n))
            changes.append({n, QString()});
    return changes;
}

void TeamsDialog::accept()
{
    if (QWidget* focused = focusWidget(); focused && m_table->isAncestorOf(focused) && focused != m_table)
        m_table->setFocus(); // the cell being edited is committed as it loses the focus
    // Check runs on the committed cells. QDialog::accept is reached only when Check finds no
    // problem.
    if (const std::optional<Problem> problem = Check()) {
        m_table->setFocus();
        m_table->setCurrentCell(problem->row, problem->column);
        ShowError(problem->sentence);
        return;
    }
    QDialog::accept();
}
