// The settings a game run's scripts leave in the effects layer: the bg_anime clock option and the
// priorities the sp_panime steps' F and B commands move sprites to. A process may run the game
// more than once; each run must start from these start values, not the last run's.
#pragma once

// Puts every run setting of the effects back to its start value.
void ResetEffectRunSettings();
