// The players' skills and perks as the profile stores them. Until the skills file is read the
// skills answer as an empty file would: no perk has a value.
#pragma once

class SkillsInterface;

class Skills {
public:
    explicit Skills(SkillsInterface* profile) : profile_(profile) {}
    Skills(const Skills&) = delete;
    Skills& operator=(const Skills&) = delete;

    // Reads the level's skill values from the profile (nothing to read yet).
    void load() {}
    // The perk's integer value; 0 for every perk.
    int perkIntValue(int) const { return 0; }
    SkillsInterface* profile() const { return profile_; }

private:
    SkillsInterface* profile_;
};
