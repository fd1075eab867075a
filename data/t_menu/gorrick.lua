-- Challenge categories: kills, then style.
gorrick = {
  challenges = {
    { "kill_50", "kill_200", "kill_1000" },
    { "headshots_20", "chain_10" },
  },
}

function gorrick:OnCreate(node)
  _cpp_Connect(self, TMENU, "HandleStats", function(self, ...) MenuCallSaid("gorrick", "HandleStats", ...) end)
end

function gorrick:Reset() MenuCallSaid("gorrick", "Reset") end
