// LS commands: a parser per command name turns the text of one script line into an instance
// that the timeline runs when the line's time comes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One parsed command placed on the timeline; the timeline owns it.
class CommandObjInstance {
public:
    virtual void execute() = 0;
    // True: the timeline runs no further entry in this level frame.
    virtual bool stopsFrame() { return false; }
    // A dying object: an instance that keeps objects forgets it.
    virtual void objectRemoved(const void* /*object*/) {}
    // True for an instance that keeps objects: only those hear of dying objects.
    virtual bool keepsObjects() const { return false; }
    virtual ~CommandObjInstance() = default;
};

// The parser of one command name; the runtime owns it (the timeline owns its PRINT parser).
class CommandObj {
public:
    // text: the whole command text, name and brackets included. Null refuses the line.
    virtual CommandObjInstance* parse(const std::string& text) = 0;
    // A dying object: a parser that keeps objects forgets it.
    virtual void objectRemoved(const void* /*object*/) {}
    virtual ~CommandObj() = default;

    // The argument rules every parser shares.
    // The arguments between the first "(" and the last ")", split at blanks and commas, empty
    // pieces dropped: "1,,2" gives two, "()" none.
    static std::vector<std::string> splitCommandArgs(const std::string& text);
    // "true"/"false" in any case; otherwise true when the leading integer is not 0.
    static bool parseBool(const std::string& text);
    // The leading number of the text, 0 when there is none ("3abc" reads 3).
    static float parseNumber(const std::string& text);
    // "MM.SS.hh" in hundredths; false when fewer than the three fields read.
    static bool parseTimeArgument(const std::string& text, int64_t& hundredths);
};
