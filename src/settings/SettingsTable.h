#pragma once
// Kestrel's settings as one table. Each row names a value as the registry file keeps it, the
// field of Settings that holds it and the field's default; the field's type gives the form the
// value is stored in. Settings::SetDefaults, Load and Save go through the rows, and the options
// pages bind their controls to rows. A new setting is a field in Settings, a row in
// Settings.cpp and a control.
#include <QString>

#include <cstdint>
#include <span>
#include <variant>

#include "audio/AudioConstants.h"
#include "settings/SettingsConstants.h"

class Settings;

// How a value is kept in the registry file.
enum class StoredForm {
    Flag,   // a bool, as one byte (hex:01); any byte but zero reads as true
    Number, // an int or an enum, as a dword (an enum by its value)
    Text,   // a QString, as UTF-16 with its terminator
};

struct SettingRow {
    // The field; another enum type of a field is one more entry here.
    using Field = std::variant<bool Settings::*, int Settings::*, RecordSide Settings::*, ChannelMode Settings::*,
                               QString Settings::*>;
    // A flag's or a number's stored value, a fixed text, or a text worked out each time the
    // defaults are set (it depends on the user's folders).
    using Default = std::variant<std::uint32_t, const char*, QString (*)()>;

    const char* name; // the value's name in the registry file
    Field field;
    Default byDefault;
    // A text longer than this (in bytes, with the terminator) is not read: the default replaces it.
    int textBufferBytes = kTextBufferBytes;
    // Load reads the row right after the row of this name instead of at its place in the table;
    // Save writes every row in table order.
    const char* readAfter = nullptr;

    constexpr StoredForm Form() const
    {
        if (std::holds_alternative<bool Settings::*>(field))
            return StoredForm::Flag;
        if (std::holds_alternative<QString Settings::*>(field))
            return StoredForm::Text;
        return StoredForm::Number;
    }

    // The field as its stored form sees it. A flag reads as 0 or 1 and takes any number (zero
    // is false); a number field takes the stored 32 bits as its type's value.
    std::uint32_t Number(const Settings& settings) const;
    void SetNumber(Settings& settings, std::uint32_t value) const;
    QString Text(const Settings& settings) const;
    void SetText(Settings& settings, const QString& value) const;
    // Sets the field to the row's default.
    void Reset(Settings& settings) const;

    // The row, read by Load right after the row named other.
    constexpr SettingRow ReadAfter(const char* other) const
    {
        SettingRow row = *this;
        row.readAfter = other;
        return row;
    }
};

constexpr SettingRow FlagRow(const char* name, bool Settings::*field, bool byDefault)
{
    return {name, field, std::uint32_t(byDefault ? 1 : 0)};
}

template <typename T>
constexpr SettingRow NumberRow(const char* name, T Settings::*field, T byDefault)
{
    return {name, field, static_cast<std::uint32_t>(byDefault)};
}

constexpr SettingRow TextRow(const char* name, QString Settings::*field, const char* byDefault,
                             int bufferBytes = kTextBufferBytes)
{
    return {name, field, byDefault, bufferBytes};
}

constexpr SettingRow TextRow(const char* name, QString Settings::*field, QString (*byDefault)())
{
    return {name, field, byDefault};
}

// The first fault of a table, if any: rule says what is wrong, row names the row.
struct SettingsTableFault {
    const char* rule = nullptr;
    const char* row = nullptr;
    constexpr explicit operator bool() const { return rule != nullptr; }
};

namespace settings_table_detail {

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Value names compare without regard to letter case, as the registry file does.
constexpr bool SameName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b))
            return false;
    return *a == *b;
}

} // namespace settings_table_detail

// A table is sound when every row has a name no other row has (ignoring letter case), a field
// no other row has, a default of its form (a flag 0 or 1, a text not null), room for a text's
// terminator, and a readAfter that names another row read in table order.
constexpr SettingsTableFault FindSettingsTableFault(std::span<const SettingRow> rows)
{
    using settings_table_detail::SameName;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SettingRow& row = rows[i];
        if (row.name == nullptr || *row.name == '\0')
            return {"a row has no name", ""};
        for (std::size_t j = 0; j < i; ++j) {
            if (SameName(rows[j].name, row.name))
                return {"two rows have the same name", row.name};
            if (rows[j].field == row.field)
                return {"two rows have the same field", row.name};
        }
        switch (row.Form()) {
        case StoredForm::Flag:
            if (!std::holds_alternative<std::uint32_t>(row.byDefault) || std::get<std::uint32_t>(row.byDefault) > 1)
                return {"a flag's default is not 0 or 1", row.name};
            break;
        case StoredForm::Number:
            if (!std::holds_alternative<std::uint32_t>(row.byDefault))
                return {"a number's default is not a number", row.name};
            break;
        case StoredForm::Text:
            if (std::holds_alternative<std::uint32_t>(row.byDefault) ||
                (std::holds_alternative<const char*>(row.byDefault) && !std::get<const char*>(row.byDefault)) ||
                (std::holds_alternative<QString (*)()>(row.byDefault) && !std::get<QString (*)()>(row.byDefault)))
                return {"a text's default is not a text", row.name};
            if (row.textBufferBytes < 2 || row.textBufferBytes % 2 != 0)
                return {"a text's buffer holds no terminator", row.name};
            break;
        }
        if (row.readAfter) {
            bool found = false;
            for (const SettingRow& other : rows)
                if (&other != &row && SameName(other.name, row.readAfter) && !other.readAfter)
                    found = true;
            if (!found)
                return {"readAfter names no other row read in table order", row.name};
        }
    }
    return {};
}

// The table of Kestrel's settings (Settings.cpp).
std::span<const SettingRow> SettingRows();
// The row of a field or of a stored name (letter case ignored); nullptr when there is none.
const SettingRow* FindSettingRow(const SettingRow::Field& field);
const SettingRow* FindSettingRow(QStringView name);

// Load's order: the table's, with each row that names a readAfter moved behind that row.
template <typename Visit>
void ForEachRowInReadOrder(std::span<const SettingRow> rows, Visit&& visit)
{
    for (const SettingRow& row : rows) {
        if (row.readAfter)
            continue;
        visit(row);
        for (const SettingRow& later : rows)
            if (later.readAfter && settings_table_detail::SameName(later.readAfter, row.name))
                visit(later);
    }
}
