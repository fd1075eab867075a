-- The level's screen "hud": it says every call it gets (print tag "menu_calls").
hud = {}

function hud:OnCreate(node)
  for _, name in ipairs({ "SetPlayerNum", "ShowHud", "RestoreHudAfterHide", "InstantReset", "OnLevelFinished", "SetWeapons", "SetGrenadesNum", "WeaponChange", "BlinkReload", "SetBlockadeOnCursor", "DeactivateCombo", "SetScore", "SetScoreMultiplier", "SetHp", "HpBlink", "AnimatePoints", "CountCombo", "OnCheckpoint", "SetVisibility", "SetElementVisibility", "SetValue", "ShowCover", "SetAmmo", "ShowAmmo", "StartActiveReload", "FinishActiveReload", "HideActiveReload", "StartReloadProgressBar", "ReloadResult", "ActivateCombo", "ExcelentReload", "SetRage", "SetNumberOfBars", "SetHeat", "ShowHeat", "SetCursorRotation", "ChangeCursorMode", "SetExplosivesNum", "ShowExplosives", "SetCursorSpread", "SetPosition", "ChangeCursor", "ActivateDemolition", "SetDemolitionTime", "SetDemolitionValue", "ShowDemolition", "FinishDemolition" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("hud", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function hud:Reset()
  MenuCallSaid("hud", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function hud:OnShow(visible) MenuCallSaid("hud", "OnShow", visible) end

hud.RING_RADIUS = 48 / 360
hud.ASPECT = 1280 / 720

function hud:Build(node)
  local back = _cpp_GetChildByName(node, "hp_back")
  if back then _cpp_CreateChildUnit(self, back) end
  self.hpNode = _cpp_GetChildByName(node, "hp")
  if self.hpNode then
    self.hpFull = _cpp_GetRect(self.hpNode)
    self.hpUnit = _cpp_CreateChildUnit(self, self.hpNode)
  end
  local score = _cpp_GetChildByName(node, "score")
  if score then self.scoreText = _cpp_CreateChildUnit(self, score, true) end
  local multiplier = _cpp_GetChildByName(node, "multiplier")
  if multiplier then self.multiplierText = _cpp_CreateChildUnit(self, multiplier, true) end
  self.score, self.multiplier, self.hp = 0, 1, 1
  self.shownScore = "0"
  local ammo = _cpp_GetChildByName(node, "ammo")
  if ammo then self.ammoText = _cpp_CreateChildUnit(self, ammo, true) end
  self.reloadNode = _cpp_GetChildByName(node, "reload")
  self.perfectNode = _cpp_GetChildByName(node, "reload_perfect")
  self.needleNode = _cpp_GetChildByName(node, "reload_needle")
  if self.reloadNode and self.perfectNode and self.needleNode then
    self.reloadFull = _cpp_GetRect(self.reloadNode)
    self.needleFull = _cpp_GetRect(self.needleNode)
    hud.NEEDLE = self.needleFull.width
  end
  self.rageNode = _cpp_GetChildByName(node, "rage")
  if self.rageNode then self.rageFull = _cpp_GetRect(self.rageNode) end
  local rageBack = _cpp_GetChildByName(node, "rage_back")
  if rageBack then _cpp_CreateChildUnit(self, rageBack) end
  self.aimMarks = {}
  self.coverNodes, self.coverUnits, self.coverLabels = {}, {}, {}
  for name, i in pairs(hud.COVERS) do self.coverNodes[i] = _cpp_GetChildByName(node, "cover_" .. name) end
  self.hintsShown = {}
  for _, name in ipairs(hud.HINTS) do self.hintsShown[name] = false end
  self.rage, self.rageBars, self.reloading = 0, 0, false
  self.heatNode = _cpp_GetChildByName(node, "heat")
  self.heatBackNode = _cpp_GetChildByName(node, "heat_back")
  if self.heatNode and self.heatBackNode then self.heatFull = _cpp_GetRect(self.heatNode) end
  self.heat, self.heatShown = 0, false
  self.ringNode = _cpp_GetChildByName(node, "ring_mark")
  self.ringFiringNode = _cpp_GetChildByName(node, "ring_mark_firing")
  if self.ringNode and self.ringFiringNode then
    -- The mark's layer has its corner at the ring's middle.
    self.ringFull = _cpp_GetRect(self.ringNode)
    hud.RING_X, hud.RING_Y = self.ringFull.x, self.ringFull.y
  end
  self.ringUnits, self.ringFiring = {}, false
  self.demolitionNode = _cpp_GetChildByName(node, "demolition")
  if self.demolitionNode then self.demolitionFull = _cpp_GetRect(self.demolitionNode) end
  self.demolitionBackNode = _cpp_GetChildByName(node, "demolition_back")
  local seconds = _cpp_GetChildByName(node, "demolition_time")
  if seconds then self.demolitionText = _cpp_CreateChildUnit(self, seconds, true) end
  self.demolitionOn, self.demolitionValue, self.demolitionSeconds, self.demolitionPaused = false, 0, 0, false
end

-- A reset clears the texts and their styles: all are set again.
function hud:AfterReset()
  for name in pairs(hud.COVERS) do self:LabelCover(name) end
  for _, name in ipairs(hud.HINTS) do self:ShowHint(name, self.hintsShown[name] == true) end
  if self.scoreText then _cpp_SetTextStyle(self.scoreText, "menu_big") end
  if self.multiplierText then _cpp_SetTextStyle(self.multiplierText, "menu_small") end
  self:ShowScore()
  if self.ammoText then
    _cpp_SetTextStyle(self.ammoText, "menu_big")
    _cpp_SetText(self.ammoText, self.ammo or "")
  end
  if self.demolitionText then _cpp_SetTextStyle(self.demolitionText, "menu_big") end
  self:ShowDemolitionTime()
end

-- The texts again; a new score text is said.
function hud:ShowScore()
  local text = string.format("%d", self.score)
  if self.scoreText then
    _cpp_SetText(self.scoreText, text)
    if text ~= self.shownScore then MenuShownSaid("hud: score text " .. text) end
    self.shownScore = text
  end
  if self.multiplierText then _cpp_SetText(self.multiplierText, string.format("x%.1f", self.multiplier)) end
end

local function finite(value) return type(value) == "number" and value == value and math.abs(value) ~= math.huge end

function hud:DoShowHud(visible) _cpp_Show(self, visible == true) end
function hud:DoRestoreHudAfterHide() _cpp_Show(self, true) end

function hud:DoSetScore(player, score)
  if player ~= 0 or not finite(score) then return end
  self.score = math.floor(score)
  self:ShowScore()
end

function hud:DoSetScoreMultiplier(player, multiplier)
  if player ~= 0 or not finite(multiplier) then return end
  self.multiplier = multiplier
  self:ShowScore()
end

-- The health bar again at the fraction's width (none at 0), taking its images; the layer's
-- rectangle is given back.
function hud:DoSetHp(fraction)
  if not finite(fraction) or not self.hpNode then return end
  self.hp = math.max(0, math.min(1, fraction))
  if self.hpUnit then _cpp_DeleteChildUnit(self, self.hpUnit) end
  self.hpUnit = nil
  if self.hp <= 0 then return end
  local r = self.hpFull
  _cpp_SetRect(self.hpNode, { x = r.x, y = r.y, width = r.width * self.hp, height = r.height })
  self.hpUnit = _cpp_CreateChildUnit(self, self.hpNode, false, true)
  _cpp_SetRect(self.hpNode, r)
end

function hud:DoHpBlink()
  if not self.hpUnit then return end
  _cpp_SetAlpha(self.hpUnit, 0.4)
  _cpp_AddTimeCallback(self, hud.EndBlink, 0.2)
end

function hud:EndBlink()
  if self.hpUnit then _cpp_SetAlpha(self.hpUnit, 1.0) end
end

-- A layer drawn again over the share of its width given (from left to right, none at 0), its
-- rectangle given back; the unit made, or nil.
function hud:Redraw(unit, node, full, from, share)
  if unit then _cpp_DeleteChildUnit(self, unit) end
  if not node or share <= 0 then return nil end
  _cpp_SetRect(node, { x = full.x + full.width * from, y = full.y, width = full.width * share, height = full.height })
  local made = _cpp_CreateChildUnit(self, node, false, true)
  _cpp_SetRect(node, full)
  return made
end

-- The clip: player 0's "SetAmmo"(player, clip, capacity) as "clip/capacity" (a clip given as a
-- text, as it is), shown by "ShowAmmo"(player, show); "BlinkReload"(player, on) dims it.
function hud:DoSetAmmo(player, clip, capacity)
  if player ~= 0 then return end
  local function part(value)
    if finite(value) then return string.format("%d", math.floor(value)) end
    return type(value) == "string" and value or "?"
  end
  self.ammo = part(clip) .. "/" .. part(capacity)
  if self.ammoText then _cpp_SetText(self.ammoText, self.ammo) end
  if self.ammoText and self.ammo ~= self.shownAmmo then MenuShownSaid("hud: ammo text " .. self.ammo) end
  self.shownAmmo = self.ammo
end

function hud:DoShowAmmo(player, show)
  if player ~= 0 or not self.ammoText then return end
  _cpp_SetAlpha(self.ammoText, show == true and 1.0 or 0.0)
end

function hud:DoBlinkReload(player, on)
  if player ~= 0 or not self.ammoText then return end
  _cpp_SetAlpha(self.ammoText, on == true and 0.4 or 1.0)
end

-- The active reload: "StartActiveReload"(player, first, second, third, seconds) shows the bar with
-- its perfect zone from first to first + second (shares of the bar) and starts the needle across
-- it in the seconds given, a step of the HUD's own updates at a time. "FinishActiveReload"(player)
-- stops it and answers where the needle stands: 2 in the perfect zone, 3 in the third, else 1
-- (also without a running bar). "HideActiveReload"(player) stops it unanswered.
hud.STEP = 1 / 30
-- A callback armed within a callback is counted down in the same update: a step and a half ahead
-- is the next update.
hud.ARM = 1.5 / 30

function hud:DoStartActiveReload(player, first, second, third, seconds)
  if player ~= 0 or not finite(first) or not finite(second) or not finite(third) or not finite(seconds) or
     seconds <= 0 then
    return
  end
  self.zones = { first, second, third }
  self.window, self.elapsed, self.reloading = seconds, 0, true
  local full = self.reloadFull
  if full then
    self.reloadBack = self:Redraw(self.reloadBack, self.reloadNode, full, 0, 1)
    self.perfectUnit = self:Redraw(self.perfectUnit, self.perfectNode, full, math.max(0, first), math.max(0, second))
  end
  self:DrawNeedle()
  self:ArmNeedle()
end

-- One needle step per update while a bar runs, armed once however often the bar restarts.
function hud:ArmNeedle()
  if self.needleArmed then return end
  self.needleArmed = true
  _cpp_AddTimeCallback(self, hud.NeedleStep, hud.ARM)
end

function hud:NeedleStep()
  self.needleArmed = false
  if not self.reloading then return end
  self.elapsed = math.min(self.window, self.elapsed + hud.STEP)
  self:DrawNeedle()
  if self.elapsed < self.window then self:ArmNeedle() end
end

function hud:DrawNeedle()
  local full = self.reloadFull
  if not full then return end
  local at = self.reloading and self.elapsed / self.window or 0
  if self.needleUnit then _cpp_DeleteChildUnit(self, self.needleUnit) end
  self.needleUnit = nil
  if not self.reloading then return end
  _cpp_SetRect(self.needleNode, { x = full.x + (full.width - hud.NEEDLE) * at, y = full.y, width = hud.NEEDLE,
                                  height = full.height })
  self.needleUnit = _cpp_CreateChildUnit(self, self.needleNode, false, true)
  _cpp_SetRect(self.needleNode, self.needleFull)
end

function hud:StopActiveReload()
  self.reloading = false
  self.reloadBack = self:Redraw(self.reloadBack, nil)
  self.perfectUnit = self:Redraw(self.perfectUnit, nil)
  self:DrawNeedle()
end

function hud:DoFinishActiveReload(player)
  if player ~= 0 or not self.reloading then return 1 end
  local at = self.elapsed / self.window
  local first, second, third = self.zones[1], self.zones[2], self.zones[3]
  local outcome = 1
  if at >= first and at < first + second then
    outcome = 2
  elseif at >= first + second and at <= first + second + third then
    outcome = 3
  end
  MenuShownSaid(string.format("hud: active reload needle %.3f, outcome %d", at, outcome))
  self:StopActiveReload()
  return outcome
end

function hud:DoHideActiveReload(player)
  if player == 0 then self:StopActiveReload() end
end

-- The cover prompts: "ShowCover"(available, direction) shows or hides a direction's prompt
-- ("all": every one); the prompt's own call (available, direction, true) keeps it shown.
hud.COVERS = { left = 1, down = 2, right = 3 }

function hud:DoShowCover(available, direction)
  if direction == "all" then
    for name in pairs(hud.COVERS) do self:ShowCoverPrompt(name, false) end
  elseif hud.COVERS[direction] then
    self:ShowCoverPrompt(direction, available == true)
  end
end

-- A prompt is its plate with the key or button that takes the cover ("hud/cover_<direction>"
-- of the language tables, the keyboard's or the pad's by the controller in use) over it.
function hud:ShowCoverPrompt(direction, on)
  local i = hud.COVERS[direction]
  local node = self.coverNodes[i]
  if not node then return end
  if on and not self.coverUnits[i] then
    self.coverUnits[i] = _cpp_CreateChildUnit(self, node, false, true)
    self.coverLabels[i] = _cpp_CreateChildUnit(self, node, true)
    self:LabelCover(direction)
  elseif not on and self.coverUnits[i] then
    _cpp_DeleteChildUnit(self, self.coverUnits[i])
    _cpp_DeleteChildUnit(self, self.coverLabels[i])
    self.coverUnits[i], self.coverLabels[i] = nil, nil
  end
end

function hud:LabelCover(direction)
  local label = self.coverLabels[hud.COVERS[direction]]
  if not label then return end
  _cpp_SetTextStyle(label, "menu_big")
  _cpp_SetHAlign(label, 1)
  _cpp_SetVAlign(label, 1)
  _cpp_SetText(label, "<key=hud/cover_" .. direction .. ">")
end

-- Rage: "SetRage"(share of the meter) fills the bar, "SetNumberOfBars"(n) is kept.
function hud:DoSetRage(share)
  if not finite(share) or not self.rageFull then return end
  self.rage = math.max(0, math.min(1, share))
  self.rageUnit = self:Redraw(self.rageUnit, self.rageNode, self.rageFull, 0, self.rage)
end

function hud:DoSetNumberOfBars(count)
  if finite(count) then self.rageBars = math.floor(count) end
end

-- The hints of a wait for accept, the pictures "T_PICTURE hint_a" and "T_PICTURE hint_b": hidden
-- until "SetVisibility"(name, visible) shows them; each change is said ("hud: hint_a shown").
hud.HINTS = { "hint_a", "hint_b" }

function hud:ShowHint(name, on)
  local hint = _cpp_GetSubComponent(self, "T_PICTURE " .. name)
  if hint then _cpp_Show(hint, on, false) end
end

function hud:DoSetVisibility(name, visible, player)
  local cursor = self:PlayerElement(player, name)
  if cursor then
    if visible == true and self.aimMarks[math.floor(player)] ~= cursor then self:HideAimMark(player) end
    return cursor:SetShown(visible == true)
  end
  if type(name) ~= "string" or self.hintsShown[name] == nil then return end
  local on = visible == true
  self:ShowHint(name, on)
  if self.hintsShown[name] == on then return end
  self.hintsShown[name] = on
  MenuShownSaid("hud: " .. name .. (on and " shown" or " hidden"))
end

-- A player's own element "T_PLAYER_HUD <player + 1>/<name>" (a weapon's cursor), or nil.
function hud:PlayerElement(player, name)
  if type(name) ~= "string" or not finite(player) then return nil end
  local own = _cpp_GetSubComponent(self, string.format("T_PLAYER_HUD %d", math.floor(player) + 1))
  return own and _cpp_GetSubComponent(own, name)
end

-- A weapon's cursor: "SetVisibility"(name, visible, player) shows or hides it (above) and
-- "SetPosition"(name, x, y, player) centres it on the place, x a share of half the picture's width
-- and y of half its height from the middle, y down.
function hud:DoSetPosition(name, x, y, player)
  local cursor = self:PlayerElement(player, name)
  if cursor and finite(x) and finite(y) then cursor:Hold(x * hud.ASPECT, y) end
end

-- The aim mark of the weapon in hand: "ChangeCursor"(player, name) shows the player's cursor of
-- that name, which follows the player's aim, in place of the one shown before; a weapon's own
-- cursor shown by "SetVisibility" (the tank's) hides it until the next "ChangeCursor".
function hud:DoChangeCursor(player, name)
  local mark = self:PlayerElement(player, name)
  if not mark then return end
  local p = math.floor(player)
  local before = self.aimMarks[p]
  if before and before ~= mark then before:SetShown(false) end
  self.aimMarks[p] = mark
  mark:SetShown(true)
end

function hud:HideAimMark(player)
  local p = math.floor(player)
  if self.aimMarks[p] then self.aimMarks[p]:SetShown(false) end
  self.aimMarks[p] = nil
end

-- Heat: "ShowHeat"(player, show) shows player 0's heat bar (its dark back and the fill) or hides
-- it, "SetHeat"(player, share) fills it from the left edge (0 to 1); showing and hiding are said
-- ("hud: heat bar shown"), and so is each new tenth the fill reaches ("hud: heat 0.7").
function hud:DoShowHeat(player, show)
  if player ~= 0 or not self.heatFull then return end
  local on = show == true
  if on ~= self.heatShown then MenuShownSaid("hud: heat bar " .. (on and "shown" or "hidden")) end
  self.heatShown = on
  self:DrawHeat()
end

function hud:DoSetHeat(player, share)
  if player ~= 0 or not finite(share) then return end
  self.heat = math.max(0, math.min(1, share))
  local tenth = math.floor(self.heat * 10)
  if tenth ~= self.heatTenth then MenuShownSaid(string.format("hud: heat %.1f", tenth / 10)) end
  self.heatTenth = tenth
  self:DrawHeat()
end

function hud:DrawHeat()
  if not self.heatFull then return end
  local on = self.heatShown
  self.heatBackUnit = self:Redraw(self.heatBackUnit, on and self.heatBackNode or nil, self.heatFull, 0, 1)
  self.heatUnit = self:Redraw(self.heatUnit, on and self.heatNode or nil, self.heatFull, 0, self.heat)
end

-- The demolition objective: "ActivateDemolition"(seconds) shows the bar, empty, and the seconds
-- left; "SetDemolitionTime"(seconds) and "SetDemolitionValue"(share) set them; "ShowDemolition"
-- (paused) dims the bar while paused; a final "FinishDemolition"(success, final, id) hides it all.
-- Said: "hud: demolition started <seconds>", "hud: demolition <s> s" when the seconds change,
-- "hud: demolition value <share, two decimals>" at each tenth reached, and "hud: demolition
-- success" or "failed" (with "final" for the one that ends it).
function hud:DoActivateDemolition(seconds)
  if not finite(seconds) then return end
  self.demolitionOn, self.demolitionValue, self.demolitionPaused, self.demolitionTenth = true, 0, false, 0
  MenuShownSaid(string.format("hud: demolition started %d", math.floor(seconds)))
  self:DoSetDemolitionTime(seconds)
  self:DrawDemolition()
end

function hud:DoSetDemolitionTime(seconds)
  if not finite(seconds) then return end
  local whole = math.max(0, math.floor(seconds))
  if whole ~= self.demolitionSeconds then MenuShownSaid(string.format("hud: demolition %d s", whole)) end
  self.demolitionSeconds = whole
  self:ShowDemolitionTime()
end

function hud:DoSetDemolitionValue(share)
  if not finite(share) then return end
  self.demolitionValue = math.max(0, math.min(1, share))
  local tenth = math.floor(self.demolitionValue * 10)
  if tenth ~= self.demolitionTenth then MenuShownSaid(string.format("hud: demolition value %.2f", self.demolitionValue)) end
  self.demolitionTenth = tenth
  self:DrawDemolition()
end

function hud:DoShowDemolition(paused)
  self.demolitionPaused = paused == true
  self:DrawDemolition()
end

function hud:DoFinishDemolition(success, final)
  MenuShownSaid("hud: demolition " .. (success == true and "success" or "failed") .. (final == true and " final" or ""))
  if final ~= true then return end
  self.demolitionOn = false
  self:DrawDemolition()
  self:ShowDemolitionTime()
end

function hud:ShowDemolitionTime()
  if not self.demolitionText then return end
  _cpp_SetText(self.demolitionText, self.demolitionOn and string.format("%d", self.demolitionSeconds) or "")
end

function hud:DrawDemolition()
  if not self.demolitionFull then return end
  local on = self.demolitionOn
  self.demolitionBackUnit = self:Redraw(self.demolitionBackUnit, on and self.demolitionBackNode or nil,
                                        self.demolitionFull, 0, 1)
  self.demolitionUnit = self:Redraw(self.demolitionUnit, on and self.demolitionNode or nil, self.demolitionFull, 0,
                                    self.demolitionValue)
  if self.demolitionUnit then _cpp_SetAlpha(self.demolitionUnit, self.demolitionPaused and 0.4 or 1.0) end
end

-- The minigun's ring: "SetCursorRotation"(player, degrees, marks) draws player 0's marks (at most
-- hud.RING_MAX) evenly on a ring around the middle, the first the degrees clockwise from the top;
-- "ChangeCursorMode"(player, normal) draws them in the firing colour while normal is false (said
-- on each change: "hud: cursor mode firing"). The ring goes once no turn has come for a tenth of
-- a second or two.
hud.RING_MAX = 16
hud.RING_LINGER = 0.15

function hud:DoSetCursorRotation(player, degrees, marks)
  if player ~= 0 or not finite(degrees) or not finite(marks) or not self.ringFull then return end
  self:ClearRing()
  local count = math.max(0, math.min(hud.RING_MAX, math.floor(marks)))
  local node = self.ringFiring and self.ringFiringNode or self.ringNode
  local full = self.ringFull
  for i = 0, count - 1 do
    local a = math.rad(degrees + 360 * i / count)
    _cpp_SetRect(node, { x = hud.RING_X + hud.RING_RADIUS * math.sin(a) - full.width / 2,
                         y = hud.RING_Y - hud.RING_RADIUS * math.cos(a) - full.height / 2,
                         width = full.width, height = full.height })
    self.ringUnits[#self.ringUnits + 1] = _cpp_CreateChildUnit(self, node, false, true)
  end
  _cpp_SetRect(node, full)
  self.ringFresh = true
  if not self.ringArmed then
    self.ringArmed = true
    _cpp_AddTimeCallback(self, hud.RingCheck, hud.RING_LINGER)
  end
end

function hud:RingCheck()
  self.ringArmed = false
  if not self.ringFresh then return self:ClearRing() end
  self.ringFresh = false
  self.ringArmed = true
  _cpp_AddTimeCallback(self, hud.RingCheck, hud.RING_LINGER)
end

function hud:ClearRing()
  for _, unit in ipairs(self.ringUnits) do _cpp_DeleteChildUnit(self, unit) end
  self.ringUnits = {}
end

function hud:DoChangeCursorMode(player, normal)
  local mark = finite(player) and self.aimMarks[math.floor(player)]
  if mark then mark:SetLook(normal ~= false) end
  if player ~= 0 then return end
  local firing = normal == false
  if firing ~= self.ringFiring then MenuShownSaid("hud: cursor mode " .. (firing and "firing" or "normal")) end
  self.ringFiring = firing
end
