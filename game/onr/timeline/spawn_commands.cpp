/*
 * Parses the script lines that queue spawns at a spawn point or send it a message, and carries
 * them out when they run. A spawn line is cut at its commas after the AI part has been folded into
 * one piece; that part sets the point's default type, variant and AI during parsing, while its
 * parameters travel with the instance into each request. The spawn point is resolved at parse for
 * a spawn, but by name at each run for a message.
 */
#include "game/onr/timeline/spawn_commands.h"

#include <cstdio>

#include "engine/core/files/string_utils.h"
#include "game/onr/onr_system.h"

// Only the exact words true and false become booleans. A text that opens with a quote loses its
// first and last character, so the five characters "abc" give abc and a lone quote gives an empty
// string; the rest is read as a number.
Ozra::ScriptValue parseScriptValue(const std::string& text)
{
    if (text == "true") return Ozra::ScriptValue::makeBoolean(true);
    if (text == "false") return Ozra::ScriptValue::makeBoolean(false);
    if (!text.empty() && text[0] == '"') return Ozra::ScriptValue(text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string());
    return Ozra::ScriptValue(double(CommandObj::parseNumber(text)));
}

namespace {

// The AI part "AI(type[/variant],ai[,{k=v;...}])" with its commas turned into ";": the type,
// variant and AI name when it names them (false otherwise) and the parameters in order.
bool readAiPart(std::string part, std::string& typeName, std::string& variant, std::string& aiName,
                Ozra::ScriptParams& params)
{
    // Text before "AI(" in its piece is not part of it.
    const size_t at = part.find("AI(");
    part = at == std::string::npos ? std::string() : part.substr(at + 3);
    while (!part.empty() && (part.back() == ')' || part.back() == '}')) part.pop_back();
    const size_t brace = part.find('{');
    const size_t head = brace == std::string::npos ? (part.empty() ? 0 : part.size() - 1) : brace;
    // Only the separators before the brace become commas again, so the table stays one piece:
    // grunt/red;patrol;{speed=2;hp=5 splits into grunt/red, patrol and {speed=2;hp=5.
    for (size_t i = 0; i < head; ++i)
        if (part[i] == ';') part[i] = ',';
    std::vector<std::string> pieces;
    Ozra::splitString(part, ",", pieces, false);
    bool table = false;
    std::vector<std::string> names;
    for (const std::string& piece : pieces) {
        if (piece[0] != '{') {
            names.push_back(piece);
            continue;
        }
        table = true;
        std::vector<std::string> items;
        Ozra::splitString(piece.substr(1), ";", items, false);
        for (const std::string& item : items) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos) continue;  // an item without a value is skipped
            params.push_back({item.substr(0, eq), parseScriptValue(item.substr(eq + 1))});
        }
    }
    // Accepts a type and an AI name alone or with one third piece; a table standing in for the AI
    // name leaves a single name and is refused.
    if (!(pieces.size() == 3 || (pieces.size() == 2 && !table)) || names.size() < 2) return false;
    const size_t slash = names[0].find('/');
    typeName = names[0].substr(0, slash);
    variant = slash == std::string::npos ? std::string() : names[0].substr(slash + 1);
    aiName = names[1];
    return true;
}

}  // namespace

CommandObjInstance* SpawnCO::parse(const std::string& text)
{
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    // Taking the first opening and the last closing parenthesis keeps the nested ones of the AI
    // part inside the arguments.
    if (open == std::string::npos || close == std::string::npos || close <= open) return nullptr;
    std::string args = text.substr(open + 1, close - open - 1);
    const size_t ai = args.find("AI(");
    // Hides the AI part's own commas from the split below. The replacement runs to the end of the
    // arguments, so the AI part has to be the last one.
    if (ai != std::string::npos)
        for (size_t i = ai; i < args.size(); ++i)
            if (args[i] == ',') args[i] = ';';
    std::vector<std::string> pieces;
    Ozra::splitString(args, ",", pieces, false);
    std::string aiPart;
    bool hasAi = false;
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].find("AI(") != std::string::npos) {
            aiPart = pieces[i];
            hasAi = true;
            // With the AI piece gone, the positions read below count only the plain arguments.
            pieces.erase(pieces.begin() + long(i));
            break;
        }
    if (pieces.empty() || pieces.size() > 6) return nullptr;
    SpawnPoint* point = runtime->findSpawnPoint(pieces[0]);
    if (!point) return nullptr;

    auto* made = new SpawnCOI;
    if (hasAi) {
        std::string typeName, variant, aiName;
        // An AI part that cannot be read does not fail the line; the point then keeps the defaults
        // it had.
        if (readAiPart(aiPart, typeName, variant, aiName, made->params)) {
            if (!isSafeAssetName(typeName, false) || !isSafeAssetName(variant, true)) {
                std::printf("SPAWN: the line \"%s\" names the type \"%s\" with the variant \"%s\", which leaves the "
                            "assets folder\n",
                            text.c_str(), typeName.c_str(), variant.c_str());
                // The instance is already allocated here, so this failure has to free it; the
                // point has not been changed yet.
                delete made;
                return nullptr;
            }
            // Written while the script loads, not when the line runs, so a later line for the same
            // point overwrites these defaults.
            point->defaultType = typeName;
            point->defaultVariant = variant;
            point->defaultAi = aiName;
            point->addTypeVariant(typeName, variant);
        }
    }
    made->spawnPoint = point;
    made->lifetime = pieces.size() > 1 ? parseNumber(pieces[1]) : -0.1f;
    made->delay = pieces.size() > 2 ? parseNumber(pieces[2]) : 0.0f;
    // Mode 2 takes no watch list, which puts the kill cam flag fourth; in the other modes the list
    // is fourth and the flag fifth.
    if (mode == 2) {
        made->excludeFromKillCam = pieces.size() > 3 && parseBool(pieces[3]);
        made->kind = 0;
    } else {
        if (pieces.size() > 3) {
            std::vector<std::string> names;
            Ozra::splitString(pieces[3], ";", names, false);
            // Names that match no spawn point are dropped without failing the line, so the list
            // can end up shorter or empty.
            for (const std::string& n : names)
                if (SpawnPoint* w = runtime->findSpawnPoint(n)) made->watched.push_back(w);
        }
        made->excludeFromKillCam = pieces.size() > 4 && parseBool(pieces[4]);
        made->kind = mode == 1 ? 1 : 2;
    }
    made->deathInfo = deathInfo;
    return made;
}

void SpawnCOI::execute()
{
    // The request gets copies of the list and the parameters, so the instance keeps its own and
    // can run again. The point is used unchecked, so it must outlive this instance.
    SpawnPoint::SpawnRequest request;
    request.delay = delay;
    request.lifetime = lifetime;
    request.spawned = true;
    request.kind = kind;
    request.watched = watched;
    request.deathInfo = deathInfo;
    request.params = params;
    request.excludeFromKillCam = excludeFromKillCam;
    spawnPoint->queueSpawn(std::move(request));
}

CommandObjInstance* SendMessageCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() < 2 || args.size() > 3) return nullptr;
    // The point's name is not checked here, so a line with an unknown name still parses and does
    // nothing when run.
    return new SendMessageCOI(runtime, args[0], args[1], args.size() == 3 ? parseNumber(args[2]) : 0.0f);
}

void SendMessageCOI::execute()
{
    SpawnPoint* target = runtime->findSpawnPoint(point);
    if (!target) return;
    // Exactly 0, also the value when the third argument is left out, delivers within this call;
    // any other number goes through the runtime's queue.
    if (delay != 0)
        runtime->queueSpawnPointMessage(delay, target, message);
    else
        target->sendMessage(message, {}, -1);
}
