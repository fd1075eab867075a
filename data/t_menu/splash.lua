-- The splash screen: the intro, then "Press Enter" once the game has loaded.
splash = {}

function splash:OnCreate(node)
  local movie = _cpp_GetChildByName(node, "movie")
  if movie then self.movie = _cpp_CreateChildUnit(self, movie, true) end
  local subtitle = _cpp_GetChildByName(node, "subtitle")
  if subtitle then self.subtitle = _cpp_CreateChildUnit(self, subtitle, true) end
  local title = _cpp_GetChildByName(node, "title")
  if title then self.title = _cpp_CreateChildUnit(self, title, true) end
  _cpp_Connect(self, TMENU, "LoadingFinished", splash.LoadingFinished)
  _cpp_Connect(self, TMENU, "LoggedOn", splash.LoggedOn)
  -- The intro starts with the menu's first update, once the front end is built (a time callback
  -- needs a delay above 0).
  _cpp_AddTimeCallback(self, splash.StartIntro, 0.01)
end

function splash:StartIntro()
  if not self.movie or not _cpp_PlayMovieFromBegin then return end
  _cpp_PlayMovieFromBegin(self.movie, "data/movies/intro.ogv", splash.IntroEnded, true)
  if self.subtitle and _cpp_StartSubtitles then _cpp_StartSubtitles(self, self.subtitle, self.movie, "intro.ogv") end
end

function splash:IntroEnded() MenuShownSaid("splash: intro ended") end

-- A reset clears the texts and their styles: both are set again.
function splash:Reset()
  if self.title then
    _cpp_SetTextStyle(self.title, "menu_big")
    _cpp_SetHAlign(self.title, 1)
    _cpp_SetVAlign(self.title, 1)
    _cpp_SetText(self.title, "<key=splash/title>")
  end
  if self.subtitle then
    _cpp_SetTextStyle(self.subtitle, "menu_small")
    _cpp_SetHAlign(self.subtitle, 1)
  end
  self:ShowPrompt()
end

function splash:ShowPrompt()
  local loading = _cpp_GetSubComponent(self, "T_TEXT loading")
  local press = _cpp_GetSubComponent(self, "T_TEXT press enter")
  if loading then _cpp_Show(loading, self.loaded ~= true, false) end
  if press then _cpp_Show(press, self.loaded == true, false) end
end

function splash:LoadingFinished()
  self.loaded = true
  self:ShowPrompt()
end

-- The profile's sign-in answers "LoggedOn" (the profile says it again once its save is read: only
-- the sign-in asked for counts).
function splash:OnAccept()
  if not self.loaded or self.signingIn then return end
  self.signingIn = true
  if self.ProfileLogin then self.ProfileLogin() else self:LoggedOn() end
end

function splash:LoggedOn()
  if not self.signingIn then return end
  self.signingIn = false
  local main = self:GetScreen("main")
  if main then _cpp_Show(main, true) end
  _cpp_Show(self, false)
end

function splash:OnShow(visible)
  local background = self:GetScreen("background")
  if visible and background then _cpp_Show(background, true, false) end
end
