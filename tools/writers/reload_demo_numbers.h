// The demo pistol's reload numbers, for the tests and the recorded inputs that time the active
// reload. They must match the "STD_RELOAD_MECHANIC" table of data/mechanics/weapons/pistol.gun
// (lines 24 to 34: capacity, the three reload speeds, active_reload_lasting and
// active_reload_zones); LevelContent.ThePistolsWeaponFileAndModelNameOneAnother checks that they do.
//
// The zones are percent of the active-reload window. When the weapon is loaded the perfect zone
// is widened by the player's reload skill w (first := first - (w - 1) x second, second :=
// second x w). The bundled skills give w = 1.0 at the default profile (level 0), so the HUD
// receives the zones as written here: jammed before 40 %, perfect from 40 % to 60 %, normal from
// 60 % to 100 %. With a 1.5 s window a second press from 0.6 s to 0.9 s after the first is perfect.
#pragma once

namespace ozra_writers {

constexpr int kDemoClip = 30;                 // rounds in a full clip
constexpr float kDemoActiveWindow = 1.5f;     // seconds the active-reload bar runs
constexpr float kDemoZoneFirst = 40.0f;       // percent: the jammed part before the perfect zone
constexpr float kDemoZoneSecond = 20.0f;      // percent: the perfect zone
constexpr float kDemoZoneThird = 40.0f;       // percent: the normal zone after it
constexpr float kDemoNormalTime = 1.2f;       // seconds of a normal reload
constexpr float kDemoFastTime = 0.6f;         // seconds of a perfect reload
constexpr float kDemoJammedTime = 2.0f;       // seconds of a jammed reload

}  // namespace ozra_writers
