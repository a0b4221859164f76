#pragma once
// The three states of a group's control button, kept in the button's Tag.
// Each press acts on the state it finds and moves the group on.
#include <QString>
#include <QtGlobal>

#include <optional>

class TagButton;

enum class GroupState : qint32 {
    Waiting = 1,  // "开始": a press asks to start
    Counting = 2, // "停止": a press asks to stop and records the time
    Stopped = 3,  // "重设": a press renumbers the group or hides its box
};

// The caption the button shows in a state.
QString GroupStateCaption(GroupState state);

// Puts the button in a state: its Tag and its caption.
void SetGroupState(TagButton& button, GroupState state);

// The state in the button's Tag; nothing for a Tag that is none of them.
std::optional<GroupState> GroupStateOf(const TagButton& button);
