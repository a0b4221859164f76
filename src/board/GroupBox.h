#pragma once
// The box of one group on the board: a panel holding the count-up label
// (the time in large smoothed digits), the control button and the number
// label, coloured from the board colours. It shows a group of the model
// (ShowGroup) and says when its button is pressed; it decides nothing.
// When the contest names the group's team, a small line at the top of the
// box shows the name; past the contest's time limit the running count turns
// a fixed red (OverTimeColor).
#include "common/ColorValue.h"
#include "model/Group.h"
#include "settings/BoardColors.h"
#include "system/Clock.h"
#include "widgets/Controls.h"

class CountUpLabel;
class QLabel;
class SelectionMark;

class GroupBox : public Panel {
    Q_OBJECT
public:
    static constexpr int Width = 226;
    static constexpr int Height = 180;

    GroupBox(const Group& group, const BoardColors& colors, Clock& clock, QWidget* board);

    int slot() const { return m_slot; }
    CountUpLabel* timerLabel() const { return m_timer; }
    EnterButton* button() const { return m_button; }
    QLabel* numberLabel() const { return m_number; }
    // The team's name line; none while the group has no name.
    QLabel* nameLabel() const { return m_name; }

    // The red of a running count past the limit: one colour, whatever the
    // board's colours, readable on the default box colour.
    static constexpr ::Color OverTimeColor = 0x000000C0; // rgb(192, 0, 0)
    // The contest's time limit in milliseconds (0: none).
    void SetLimit(qint64 limitMs);

    // Follows the group as it is now: its number and text, the button's
    // caption for its state, the count (running from its start, or its
    // result), hidden for good.
    void ShowGroup(const Group& group);

    // The caption of the button in a state: "开始", "停止", "重设".
    static QString Caption(GroupState state);

    // Lays the box out at the given size (Width x Height at scale 1) with
    // its fonts at scale times their size: a board scaled to its screen.
    void Fit(const QSize& size, double scale);
    double Scale() const { return m_scale; }

    // Selected (Ctrl+click): a double frame, black outside and white inside,
    // round the box and a tick in its top-left corner, over whatever the box
    // shows; a screen reader hears "已选" after its name and finds it
    // selected. Not selected, the box is drawn as it always was.
    bool Selected() const { return m_selected; }
    void SetSelected(bool selected);
    // What a screen reader hears of the box: "第7组", "第7组 星火队" when the
    // team has a name, "第7组 已选" when selected.
    QString AccessibleName() const;
    // The frame and tick drawn over a selected box: no part of the box a
    // screen reader should meet.
    const QWidget* SelectionMarkWidget() const;

signals:
    // The button was pressed (never once the box is hidden).
    void pressed(int slot);
    // A Ctrl+click on the box, its button or its labels: the operator
    // selects or unselects it (the button is not pressed).
    void selectClicked(int slot);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    // What a screen reader hears of the box: "第7组", the number label as the
    // group's number, the button's description naming the group.
    void nameGroup(const Group& group);
    // "第7组", or "第7组 星火队" when the team has a name.
    QString groupWords() const;
    void showName(const QString& name);
    void placeName();

    int m_slot;
    qint32 m_group = 0;
    bool m_selected = false;
    SelectionMark* m_mark = nullptr;
    double m_scale = 1;
    GroupState m_shown = GroupState::Waiting;
    CountUpLabel* m_timer;
    EnterButton* m_button;
    QLabel* m_number;
    QLabel* m_name = nullptr;
    QString m_nameShown;
};
