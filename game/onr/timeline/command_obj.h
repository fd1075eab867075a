// LS commands: a parser per command name turns the text of one script line into an instance
// that the timeline runs when the line's time comes.
#pragma once

#include <string>

// One parsed command placed on the timeline; the timeline owns it.
class CommandObjInstance {
public:
    virtual void execute() = 0;
    // True: the timeline runs no further entry in this level frame.
    virtual bool stopsFrame() { return false; }
    virtual ~CommandObjInstance() = default;
};

// The parser of one command name; the runtime owns it (the timeline owns its PRINT parser).
class CommandObj {
public:
    // text: the whole command text, name and brackets included. Null refuses the line.
    virtual CommandObjInstance* parse(const std::string& text) = 0;
    virtual ~CommandObj() = default;
};
