-- The level's screen "menu_load": it says every call it gets (print tag "menu_calls").
menu_load = {}

function menu_load:OnCreate(node)
  for _, name in ipairs({ "Start", "LoadingFinished" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("menu_load", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function menu_load:Reset()
  MenuCallSaid("menu_load", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function menu_load:OnShow(visible) MenuCallSaid("menu_load", "OnShow", visible) end

function menu_load:DoStart(screen)
  if type(screen) == "string" then self.back = screen end
end

function menu_load:DoLoadingFinished()
  ShowFrontScreen(self, self.back == "splash" and "splash" or "main")
end
