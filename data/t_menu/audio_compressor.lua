-- The level's screen "audio_compressor": it says every call it gets (print tag "menu_calls").
audio_compressor = {}

function audio_compressor:OnCreate(node)
  for _, name in ipairs({ "SetCompressor", "SetLimiter" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("audio_compressor", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function audio_compressor:Reset()
  MenuCallSaid("audio_compressor", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function audio_compressor:OnShow(visible) MenuCallSaid("audio_compressor", "OnShow", visible) end
