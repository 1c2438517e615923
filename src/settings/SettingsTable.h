#pragma once
// Every setting of the program declared once: its registry value name, its
// place in the settings object, whether it is stored, and when a change on
// the Settings page takes effect. Reading, writing and the Settings page are
// all driven by this table.
#include "settings/Settings.h"

#include <string>
#include <variant>
#include <vector>

namespace tw {

// How the Settings page turns a box's text into the current value.
enum class TextForm { AsTyped, Trimmed, Directory };

// When a change made on the Settings page takes effect.
enum class SettingApply {
    AtOnce,     // every subsystem reads the current value when it acts
    NextStart,  // start-up derived something from it that is not rebuilt
    NotOnPage,  // changed by the program itself (layout, recent lists)
};

struct SettingSpec {
    using Field = std::variant<std::string Settings::*, int Settings::*, std::vector<std::string> Settings::*,
                               bool Settings::*>;
    SettingId id;
    const char* name;  // the registry value name
    Field field;
    bool stored;
    SettingApply apply;
    TextForm form = TextForm::AsTyped;
};

const std::vector<SettingSpec>& SettingsTable();
const SettingSpec& SpecOf(SettingId id);
// The setting of a registry value name (any letter case); null when none.
const SettingSpec* FindSetting(std::string_view name);

}  // namespace tw
