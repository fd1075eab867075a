/*
 * Carries calls from the player layer to the menu manager by turning each list of sink values into
 * the manager's own argument type. Results come back the other way: the manager fills a MenuArgs,
 * and each entry is turned into a sink value again.
 */
#include "game/mechanics/bridge_menu_sink.h"

#include "game/menu/screens/menu_manager.h"

namespace {

MenuArgs toArgs(const std::vector<MenuSinkValue>& values)
{
    MenuArgs args;
    for (const MenuSinkValue& v : values) {
        // An int, float or bool keeps its kind; what remains is taken as a string, so a kind added
        // to the variant later would make std::get throw here.
        if (const int* i = std::get_if<int>(&v)) args.addInt(*i);
        else if (const float* f = std::get_if<float>(&v)) args.addFloat(*f);
        else if (const bool* b = std::get_if<bool>(&v)) args.addBool(*b);
        else args.addString(std::get<std::string>(v));
    }
    return args;
}

// Results of other kinds (pointers, tables) have no sink value and read as their integer.
MenuSinkValue fromValue(const MenuValue& v)
{
    switch (v.tag) {
    case MenuValue::kFloat: return v.scalar.f;
    case MenuValue::kBool: return v.readBool();
    case MenuValue::kString: return v.text;
    default: return int(v.readInt());
    }
}

}  // namespace

void BridgeMenuSink::sendToComponent(const std::string& path, const std::string& function,
                                     const std::vector<MenuSinkValue>& values)
{
    manager_.sendToComponent(path, function, toArgs(values));
}

std::vector<MenuSinkValue> BridgeMenuSink::callComponentFunction(const std::string& path, const std::string& function,
                                                                 const std::vector<MenuSinkValue>& values,
                                                                 int resultCount)
{
    MenuArgs results;
    manager_.callComponentFunction(path, function, toArgs(values), resultCount, results);
    std::vector<MenuSinkValue> out;
    // The length follows what the manager put into results, not resultCount, so a caller should
    // check the size before indexing.
    for (const MenuValue& v : results) out.push_back(fromValue(v));
    return out;
}

bool BridgeMenuSink::hasScreen(const std::string& name) { return manager_.getScreen(name) != nullptr; }

void BridgeMenuSink::notifyControllerChange(const std::string& name, bool flag)
{
    manager_.broadcastControllerChange(name, flag);
}
