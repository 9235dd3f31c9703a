// Message routing table of a dialog class.
//
// A dialog class publishes one table of the window messages (and, for
// WM_COMMAND, the command ids) it handles. Dispatch searches the most derived
// table first and follows the `base` links, so a row in a derived class
// overrides the same row in its base; a message found in no table gets the
// system's default dialog processing.
#pragma once

#include <windows.h>

namespace fw {

class Dialog;

struct MessageMapEntry {
    UINT message;
    UINT command; // WM_COMMAND rows: the command or control id; else 0
    INT_PTR (*invoke)(Dialog& target, WPARAM wParam, LPARAM lParam); // null ends the table
};

struct MessageMap {
    const MessageMap* base;
    const MessageMapEntry* entries;
};

namespace detail {

template <class D, void (D::*Handler)()>
INT_PTR InvokeVoid(Dialog& target, WPARAM, LPARAM)
{
    (static_cast<D&>(target).*Handler)();
    return TRUE;
}

template <class D, HCURSOR (D::*Handler)()>
INT_PTR InvokeReturningCursor(Dialog& target, WPARAM, LPARAM)
{
    return reinterpret_cast<INT_PTR>((static_cast<D&>(target).*Handler)());
}

} // namespace detail

// A message whose handler takes no arguments and whose result is "handled".
template <class D, void (D::*Handler)()>
constexpr MessageMapEntry OnMessage(UINT message)
{
    return {message, 0, &detail::InvokeVoid<D, Handler>};
}

// WM_QUERYDRAGICON: the handler's cursor is the message's result.
template <class D, HCURSOR (D::*Handler)()>
constexpr MessageMapEntry OnQueryDragIcon()
{
    return {WM_QUERYDRAGICON, 0, &detail::InvokeReturningCursor<D, Handler>};
}

// WM_COMMAND for one command id, sent by a button click, a menu item or an
// accelerator.
template <class D, void (D::*Handler)()>
constexpr MessageMapEntry OnCommand(UINT command)
{
    return {WM_COMMAND, command, &detail::InvokeVoid<D, Handler>};
}

constexpr MessageMapEntry kEndOfMessageMap = {0, 0, nullptr};

} // namespace fw
