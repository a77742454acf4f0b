/*
 * Zeroes the bg_anime clock option and both sp_panime priorities for a new run.
 */
#include "effects/run_settings.h"

#include "effects/bg_anime.h"
#include "effects/sp_panime.h"

void ResetEffectRunSettings()
{
    g_bBgAnimeKeepTime = 0;
    g_spPriorityLow = 0;
    g_spPriorityHigh = 0;
}
