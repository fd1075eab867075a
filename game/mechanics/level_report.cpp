#include "game/mechanics/level_report.h"

#include <algorithm>

namespace {

// The answer at position i as a number, or none: a missing answer (or nil, which reads as the
// integer kind), NaN and any other kind are no number.
const MenuValue* numericAnswer(const MenuArgs& answers, size_t i)
{
    if (i >= answers.size()) return nullptr;
    const MenuValue& v = answers[i];
    return v.tag == MenuValue::kFloat && !std::isnan(v.scalar.f) ? &v : nullptr;
}

}  // namespace

void applySummaryAnswers(std::vector<LevelStats>& players, const std::vector<float>& killsPerMinute,
                         const MenuArgs& answers)
{
    const MenuValue* a0 = numericAnswer(answers, 0);
    const MenuValue* a1 = numericAnswer(answers, 1);
    const MenuValue* a2 = numericAnswer(answers, 2);
    const double multiplier = a0 ? double(a0->scalar.f) : 1.0;
    const int32_t deaths = a1 ? a1->readInt() : 0;
    const int32_t pointsPerDeath = a2 ? a2->readInt() : 0;
    for (size_t i = 0; i < players.size(); ++i) {
        LevelStats& s = players[i];
        s.deaths = deaths;
        const int32_t scaled = saturatedInt32((double(deaths) * double(pointsPerDeath) + double(s.score)) * multiplier);
        const double kpm = i < killsPerMinute.size() ? double(killsPerMinute[i]) : 0.0;
        s.score = saturatedInt32(double(scaled) * std::max(kpm / 10.0, 1.0));
    }
}
