#include "tools/writers/enemy_content_writer.h"

#include <cmath>
#include <cstdio>

#include "tools/writers/animation_events_text.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physics_file_writer.h"

namespace ozra_writers {

namespace {

using L = EnemyLayout;

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// How far the figure has tipped at a frame, in radians: upright until "fall", then faster and
// faster to lying at its end.
float tipAt(int frame)
{
    if (frame <= L::kFallFirst) return 0.0f;
    if (frame >= L::kFallLast) return 1.5707964f;
    const float t = float(frame - L::kFallFirst) / float(L::kFallLast - L::kFallFirst);
    return 1.5707964f * t * t;
}

// A node's transform at a frame: the part at height above the feet, the whole figure turned
// about x by the tip so that its up axis leans to +y, raised by the thickness it lies on.
Ozra::float3x4 partAt(int frame, float height)
{
    const float a = tipAt(frame), c = std::cos(a), s = std::sin(a);
    Ozra::float3x4 m = ozra_test::translation3x4(0, s * height, c * height + 0.2f * s);
    m.m[5] = c, m.m[6] = s;
    m.m[9] = -s, m.m[10] = c;
    return m;
}


using animation_events::Clip;
constexpr Clip kClips[] = {
    {"stand", L::kStandFirst, L::kStandLast},
    {"fall", L::kFallFirst, L::kFallLast},
    {"down", L::kDownFirst, L::kDownLast},
};

std::string enemyEventsText()
{
    return animation_events::clipLines(kClips);
}

// The one body: a static box of material "enemy" from the feet to the top of the head, driving
// the torso.
std::vector<uint8_t> enemyPhysics()
{
    PhysicsFileWriter w;
    const float half = L::kHeight * 0.5f;
    w.body(w.shape(new btBoxShape(btVector3(L::kHalfWidth, 0.2f, half)), physicsName({"1", "x", "enemy"}).c_str()), 0,
           physicsAt(0, 0, half), physicsName({"torso", "0"}).c_str());
    return w.bytes();
}

const char* kStandAi = R"lua(-- The demo's enemy: stands where it spawned and offers its chest to the aim. Each shot that
-- strikes it is said in one line and lowers its HP bar; the fourth fells it and scores the kill.
-- With the parameter attack = true it strikes the players every two seconds until it falls. Its
-- parameters x, y, z give its chest's place in the level (the kill's score rises there). On a spawn
-- point with cover letters it fights a stage: it attacks the first player through the stage every
-- three seconds, holds one attack back when told to retreat, tells the stage when it dies and
-- leaves its spawn point once it lies.
Enemy = Class(ObjectScript)

Enemy.HITS_TO_FALL = 4
Enemy.HP = 100
-- The HP bar follows the head (a node the HUD finds among those it draws).
Enemy.BAR_NODE = "head"
Enemy.ATTACK_EVERY = 2
Enemy.ATTACK_DAMAGE = 30
Enemy.KILL_POINTS = 100
Enemy.KILL_MULTIPLIER = 0.5
Enemy.FALL_RAGE = 30
Enemy.STAGE_ATTACK_EVERY = 3
Enemy.STAGE_ATTACK_DAMAGE = 10
-- A felled stage enemy leaves its spawn point once it lies, so that the stage can bring it back.
Enemy.LEAVE_AFTER = 0.5

function Enemy:Create(name)
  return ObjectScript.Create(self, name)
end

local function param(self, key)
  return type(self.params) == "table" and self.params[key] or nil
end

function Enemy:Init()
  self.hits = 0
  self.attacks = 0
  self.stageAttacks = 0
  self.holdAttack = false
  self.fallen = false
  -- The cover letters of its spawn point: the cover points its attacks reach; none off a stage.
  self.side = GetCoverInfoSpawnPoint and GetCoverInfoSpawnPoint(self) or ""
  SetNodeSnapPoint(self, "snap_helper", 0.3)
  if ShowHpBar then ShowHpBar(self, Enemy.BAR_NODE, Enemy.HP) end
  if param(self, "attack") == true then SendMsgAfterTime(self, Enemy.ATTACK_EVERY, "Attack") end
  if self.side ~= "" then SendMsgAfterTime(self, Enemy.STAGE_ATTACK_EVERY, "StageAttack") end
end

function Enemy:EndAnimation()
  if self.fallen then return 1, "down" end
  return 1, "stand"
end

-- A number of the message, or -1 when it has none.
local function field(params, key)
  local value = params[key]
  if type(value) ~= "number" then return -1 end
  return value
end

-- Its chest's place from its parameters; an empty table (no place) without them.
function Enemy:Place()
  local x, y, z = param(self, "x"), param(self, "y"), param(self, "z")
  if type(x) ~= "number" or type(y) ~= "number" or type(z) ~= "number" then return {} end
  return { x = x, y = y, z = z }
end

function Enemy:Attack()
  if self.fallen then return end
  self.attacks = self.attacks + 1
  print(string.format("enemy: attack %d", self.attacks))
  if SubbHp then SubbHp(0, Enemy.ATTACK_DAMAGE) end
  if AddToDirIndicator then AddToDirIndicator(self) end
  SendMsgAfterTime(self, Enemy.ATTACK_EVERY, "Attack")
end

-- An attack through the stage, which decides whether it reaches the player: said with its
-- number, its letters and "hit" or "stopped". A retreat holds one back.
function Enemy:StageAttack()
  if self.fallen then return end
  SendMsgAfterTime(self, Enemy.STAGE_ATTACK_EVERY, "StageAttack")
  if self.holdAttack then
    self.holdAttack = false
    print("enemy: stage attack held back")
    return
  end
  self.stageAttacks = self.stageAttacks + 1
  local hit = AttackPlayer and AttackPlayer(self, 0, Enemy.STAGE_ATTACK_DAMAGE)
  print(string.format("enemy: stage attack %d (%s): %s", self.stageAttacks, self.side, hit and "hit" or "stopped"))
end

function Enemy:OnMessage(sender, params)
  if params.type == "Attack" then return self:Attack() end
  if params.type == "StageAttack" then return self:StageAttack() end
  if params.type == "Leave" then
    if DeleteObject then DeleteObject(self) end
    return
  end
  if params.type == "RETREAT" then
    if not self.fallen then
      self.holdAttack = true
      print("enemy: retreats")
    end
    return
  end
  if params.type ~= "OnHit" then return end
  self.hits = self.hits + 1
  -- A hit leaves a mark over the head that fades in, holds and fades out.
  if LeaveMark then LeaveMark(self, "head", "HIT", 0.1, 0.5, 0.4) end
  local shooter = field(params, "shooter")
  print(string.format("enemy: hit %d: damage %.1f, shooter %d, accuracy id %d", self.hits, field(params, "damage"),
                      shooter, field(params, "accuracyID")))
  if shooter >= 0 then CountStat("Accuracy", shooter, field(params, "accuracyID")) end
  if self.fallen then return end
  if UpdateHpBar then
    UpdateHpBar(self, Enemy.BAR_NODE, Enemy.HP * math.max(Enemy.HITS_TO_FALL - self.hits, 0) / Enemy.HITS_TO_FALL)
  end
  if self.hits == Enemy.HITS_TO_FALL then
    self.fallen = true
    RemoveNodeSnapPoint(self, "snap_helper")
    SetAnimation(self, "fall")
    print("enemy: falls")
    -- The stage respawns its point; its other enemies fall back for a moment.
    if EnemyDead then EnemyDead(self) end
    if self.side ~= "" then
      if StageMessage then StageMessage(self, { type = "RETREAT" }) end
      SendMsgAfterTime(self, Enemy.LEAVE_AFTER, "Leave")
    end
    if AddRage then AddRage(0, Enemy.FALL_RAGE) end
    if shooter >= 0 then
      CountStat("KilledEnemies", shooter)
      if AddPoints then AddPoints(shooter, Enemy.KILL_POINTS, "KILL", self:Place(), Enemy.KILL_MULTIPLIER) end
    end
  end
end
)lua";

}  // namespace

ozra_test::Writer3DN enemyModel3DN()
{
    ozra_test::Builder3DN b(float(L::kFrames), 30);
    const int material = b.material("enemy");
    // Each part: its node's height above the feet (the middle of its box) and the box's half sizes.
    struct Part {
        const char* name;
        float height;
        Ozra::float3 half;
    };
    const Part parts[] = {
        {"legs", 0.4f, {0.2f, 0.15f, 0.4f}},
        {"torso", 1.2f, {L::kHalfWidth, 0.18f, 0.4f}},
        {"head", 1.8f, {0.14f, 0.14f, L::kHeight - 1.8f}},
    };
    for (const Part& part : parts) {
        std::vector<Ozra::float3x4> track;
        for (int f = 0; f < L::kFrames; ++f) track.push_back(partAt(f, part.height));
        int node;
        auto& record = b.node(part.name, 0, node).matrix3x4Array("matrix4x3", track);
        record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, 0}, part.half));
    }
    std::vector<Ozra::float3x4> chest;
    for (int f = 0; f < L::kFrames; ++f) chest.push_back(partAt(f, L::kChestHeight));
    int snap;
    b.node(L::kSnapNode, 0, snap).matrix3x4Array("matrix4x3", chest);
    for (const Clip& clip : kClips) b.clip(clip.name, clip.first, clip.last);
    b.layer("default");
    return b.w;
}

std::string enemyAiScript() { return kStandAi; }

std::vector<std::pair<std::string, std::vector<uint8_t>>> enemyContentFiles()
{
    const std::string folder = L::kFolder;
    MatLibFile library;
    // Textures are named from data/.
    library.materials.push_back(texturedMaterial("enemy", folder.substr(std::string("data/").size()) + "/enemy.png"));
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4; ++i)
        rgba.insert(rgba.end(), {uint8_t(L::kRgb >> 16), uint8_t(L::kRgb >> 8), uint8_t(L::kRgb), 0xFF});
    return {
        {folder + "/enemy.3dn", enemyModel3DN().bytes()},
        {folder + "/enemy.3dnss", bytesOf(enemyEventsText())},
        {folder + "/enemy.3dnmat", writeMaterialLibrary(library)},
        {folder + "/enemy.png", Ozra::encodePngRgba(2, 2, rgba)},
        {folder + "/enemy.bullet", enemyPhysics()},
        {folder + "/" + L::kAi + ".ai", bytesOf(enemyAiScript())},
    };
}

}  // namespace ozra_writers
