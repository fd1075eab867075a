FREE_SKILL_POINTS = 0

CAMPAIGN_PROGRESS = 0

DLC_CAMPAIGN_PROGRESS = 0

RANK = 1

EXP = 0

SKILLS = { 0, 0, 0, 0, 0, }

PERKS = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, }

LEVEL_DATA = {
	{ name = "data/levels/level01", done = false, accessible = false, one_player_score = 0, two_player_score = 0, stars = 0 },
	{ name = "data/levels/level02", done = false, accessible = false, one_player_score = 0, two_player_score = 0, stars = 0 },
}

GLOBAL_STATS = {
	{ score = 0, _time = 0, deaths = 0, kills = 0, headshots = 0, accuracy_good = 0, accuracy_total = 0, kill_chain = 0 },
	{ score = 0, _time = 0, deaths = 0, kills = 0, headshots = 0, accuracy_good = 0, accuracy_total = 0, kill_chain = 0 },
}

GORRICK_CHALLENGES = {
	{ typ = 1, id = 1, unlocked = false, done = false },
	{ typ = 1, id = 2, unlocked = false, done = false },
	{ typ = 2, id = 1, unlocked = false, done = false },
}

CONTROLLER_SETTINGS = {
	{ player = 1, controller = "KM", layout = 1, settings = { SENSITIVITY = 50, } },
	{ player = 1, controller = "X360_PAD", layout = 1, settings = { INVERT_Y = 2, SENSITIVITY = 50, SNAP = 1, VIBRA = 1, } },
	{ player = 1, controller = "PS3_PAD", layout = 1, settings = { INVERT_Y = 2, SENSITIVITY = 50, SNAP = 1, VIBRA = 1, } },
	{ player = 2, controller = "KM", layout = 1, settings = { SENSITIVITY = 50, } },
	{ player = 2, controller = "X360_PAD", layout = 1, settings = { INVERT_Y = 2, SENSITIVITY = 50, SNAP = 1, VIBRA = 1, } },
	{ player = 2, controller = "PS3_PAD", layout = 1, settings = { INVERT_Y = 2, SENSITIVITY = 50, SNAP = 1, VIBRA = 1, } },
}

SETTINGS = {
	AVATAR = 1,
	CROSSHAIR = 1,
	HUD = 1,
	MUSIC = 100,
	SFX = 100,
	SUBTITLES = 1,
	TUTORIALS = 1,
}