-- The level's screen "misc_screen": it says every call it gets (print tag "menu_calls").
misc_screen = {}

function misc_screen:OnCreate(node)
  for _, name in ipairs({ "ShowMiscScreen", "SetBlood", "GiveBonus", "Burn", "LowHpOverlay", "ShowOverlay", "FadeOverlay" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("misc_screen", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function misc_screen:Reset()
  MenuCallSaid("misc_screen", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function misc_screen:OnShow(visible) MenuCallSaid("misc_screen", "OnShow", visible) end

misc_screen.OVERLAYS = { "blood" }
misc_screen.STEP = 1 / 30
misc_screen.ARM = 1.5 / 30

local function finite(value) return type(value) == "number" and value == value and math.abs(value) ~= math.huge end

-- The overlay of a name ("T_PICTURE <name>"), made on first use: hidden, alpha 0.
function misc_screen:Overlay(name)
  if type(name) ~= "string" then return nil end
  local picture = _cpp_GetSubComponent(self, "T_PICTURE " .. name)
  if not picture then return nil end
  self.overlays = self.overlays or {}
  local overlay = self.overlays[name]
  if not overlay then
    overlay = { name = name, shown = false, alpha = 0, serial = 0 }
    self.overlays[name] = overlay
  end
  overlay.picture = picture
  return overlay
end

function misc_screen:Put(overlay)
  _cpp_SetAlpha(overlay.picture, overlay.alpha)
  _cpp_Show(overlay.picture, overlay.shown, false)
end

function misc_screen:AfterReset()
  for _, name in ipairs(misc_screen.OVERLAYS) do
    local overlay = self:Overlay(name)
    if overlay then self:Put(overlay) end
  end
end

-- The screen shows while an overlay is up (its other elements, the HP bar the HUD clones and the
-- rain's pictures, are the HUD's to show), and hides when none is.
function misc_screen:DoShowOverlay(name, show)
  local overlay = self:Overlay(name)
  if not overlay then return end
  overlay.shown = show == true
  self:Put(overlay)
  MenuShownSaid("misc_screen: overlay " .. name .. (overlay.shown and " shown" or " hidden"))
  local any = false
  for _, other in pairs(self.overlays) do any = any or other.shown end
  if any then
    local bar = _cpp_GetSubComponent(self, "T_BAR enemy_hp")
    if bar then _cpp_Show(bar, false, false) end
  end
  _cpp_Show(self, any)
end

function misc_screen:DoFadeOverlay(name, alpha, seconds)
  local overlay = self:Overlay(name)
  if not overlay or not finite(alpha) then return end
  overlay.serial = overlay.serial + 1
  overlay.from, overlay.to = overlay.alpha, math.max(0, math.min(1, alpha))
  overlay.time, overlay.elapsed = finite(seconds) and seconds > 0 and seconds or 0, 0
  if overlay.time == 0 then return self:FadeStep({ name = name, serial = overlay.serial }) end
  _cpp_AddTimeCallback(self, misc_screen.FadeStep, misc_screen.ARM, { name = name, serial = overlay.serial })
end

-- One step of a fade; a newer fade of the overlay takes over.
function misc_screen:FadeStep(fade)
  local overlay = self.overlays and self.overlays[fade.name]
  if not overlay or overlay.serial ~= fade.serial then return end
  overlay.elapsed = math.min(overlay.time, overlay.elapsed + misc_screen.STEP)
  local share = overlay.time > 0 and overlay.elapsed / overlay.time or 1
  overlay.alpha = overlay.from + (overlay.to - overlay.from) * share
  self:Put(overlay)
  if share < 1 then
    _cpp_AddTimeCallback(self, misc_screen.FadeStep, misc_screen.ARM, fade)
  else
    MenuShownSaid(string.format("misc_screen: overlay %s at %g", overlay.name, overlay.alpha))
  end
end
