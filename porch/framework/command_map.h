// Command routing table of an application class.
//
// Each application class may publish one table of command ids it handles; a
// lookup walks from the most derived table to the framework's own through
// the `base` links, so a derived class only lists what it adds.
#pragma once

namespace fw {

class Application;

struct CommandMapEntry {
    unsigned command;
    void (*invoke)(Application& target); // null ends the table
};

struct CommandMap {
    const CommandMap* base;
    const CommandMapEntry* entries;
};

// Adapter turning a member function of application class D into a table row.
template <class D, void (D::*Handler)()>
void InvokeCommand(Application& target)
{
    (static_cast<D&>(target).*Handler)();
}

template <class D, void (D::*Handler)()>
constexpr CommandMapEntry OnAppCommand(unsigned command)
{
    return {command, &InvokeCommand<D, Handler>};
}

constexpr CommandMapEntry kEndOfCommandMap = {0, nullptr};

} // namespace fw
