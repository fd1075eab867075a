// A menu sink for the player tests: logs every call as one line of text and answers
// hasScreen and callComponentFunction from tables.
#pragma once

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/player/menu_sink.h"

namespace ozra_test_player {

class RecordingMenuSink : public MenuSink {
public:
    void sendToComponent(const std::string& path, const std::string& function,
                         const std::vector<MenuSinkValue>& values) override
    {
        calls.push_back(path + " " + function + text(values));
    }
    std::vector<MenuSinkValue> callComponentFunction(const std::string& path, const std::string& function,
                                                     const std::vector<MenuSinkValue>& values,
                                                     int resultCount) override
    {
        calls.push_back("call " + path + " " + function + text(values));
        auto it = results.find(path + " " + function);
        if (it == results.end()) return {};
        std::vector<MenuSinkValue> out = it->second;
        if (int(out.size()) > resultCount) out.resize(size_t(resultCount < 0 ? 0 : resultCount));
        return out;
    }
    bool hasScreen(const std::string& name) override { return screens.count(name) != 0; }
    void notifyControllerChange(const std::string& name, bool flag) override
    {
        calls.push_back("controller " + name + (flag ? " true" : " false"));
    }

    // " (v1, v2, ...)": ints and floats as numbers, booleans as true/false, texts quoted.
    static std::string text(const std::vector<MenuSinkValue>& values)
    {
        std::ostringstream out;
        out << " (";
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) out << ", ";
            const MenuSinkValue& v = values[i];
            if (const int* n = std::get_if<int>(&v)) out << *n;
            else if (const float* f = std::get_if<float>(&v)) out << *f;
            else if (const bool* b = std::get_if<bool>(&v)) out << (*b ? "true" : "false");
            else out << '"' << std::get<std::string>(v) << '"';
        }
        out << ")";
        return out.str();
    }

    std::vector<std::string> calls;
    std::set<std::string> screens;
    std::map<std::string, std::vector<MenuSinkValue>> results;  // by "path function"
};

}  // namespace ozra_test_player
