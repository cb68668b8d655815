#include "settings/Settings.h"

#include <type_traits>

#include "platform/Folders.h"
#include "settings/SettingsConstants.h"

namespace {

// New recordings go to the documents folder's "Morvex" folder, or nowhere when the user has no
// documents folder.
QString DefaultRecordingFolder() { return Folders::Documents().isEmpty() ? QString() : Folders::DefaultRecordings(); }

// Save writes the values in this order. Load reads them in the same order, except "sticksky",
// which it reads after "topmost"; a file that Load fills keeps it there.
// clang-format off
constexpr SettingRow kRows[] = {
    //      name in the registry file   field                              default
    FlagRow("autostart",                &Settings::startAtLogon,           false),
    FlagRow("notifycov",                &Settings::showOnCallStart,        true),
    FlagRow("notifyfinish",             &Settings::showOnCallEnd,          true),
    FlagRow("notifyhistory",            &Settings::showHistoryOnCallEnd,   true),
    TextRow("position",                 &Settings::mainWindowGeometry,     ""),
    TextRow("hispos",                   &Settings::historyWindowGeometry,  ""),
    FlagRow("starthide",                &Settings::startHidden,            false),
    FlagRow("topmost",                  &Settings::alwaysOnTop,            false),
    FlagRow("rectype",                  &Settings::recordAutomatically,    true),
    NumberRow("recside",                &Settings::recordSide,             RecordSide::Both),
    TextRow("sfolder",                  &Settings::recordingFolder,        DefaultRecordingFolder),
    NumberRow("amode",                  &Settings::channelMode,            ChannelMode::Stereo),
    NumberRow("abitrate",               &Settings::bitRateIndex,           1), // 64 kbps
    NumberRow("asample",                &Settings::sampleRateIndex,        1), // 32000 Hz
    FlagRow("chatreply",                &Settings::autoReply,              true),
    FlagRow("onlinereply",              &Settings::replyWhenOnline,        false),
    FlagRow("notonlinereply",           &Settings::replyWhenAway,          true),
    TextRow("replytxt",                 &Settings::replyText,              "/me is not available for chat.",
            kReplyTextBufferBytes),
    FlagRow("sticksky",                 &Settings::stickToSkype,           false).ReadAfter("topmost"),
    FlagRow("desktopcalls",             &Settings::desktopCalls,           false),
    FlagRow("desktopautostart",         &Settings::desktopAutoStart,       false),
    TextRow("desktopinput",             &Settings::desktopInput,           ""),
    TextRow("desktopoutput",            &Settings::desktopOutput,          ""),
    NumberRow("desktopminimum",         &Settings::desktopMinimumSeconds,  kDesktopMinimumSeconds),
    TextRow("desktopprograms",          &Settings::desktopPrograms,        "", kDesktopProgramsBufferBytes),
    FlagRow("desktopwholeoutput",       &Settings::desktopWholeOutput,     false),
};
// clang-format on
static_assert(!FindSettingsTableFault(kRows),
              "the settings table has a fault: two rows share a name or a field, a default does not fit its form, or a "
              "readAfter names no row read in table order");

// The field a row names, typed; Visit gets a reference to it.
template <typename S, typename Visit>
decltype(auto) WithField(S& settings, const SettingRow& row, Visit&& visit)
{
    return std::visit([&](auto member) -> decltype(auto) { return visit(settings.*member); }, row.field);
}

} // namespace

std::span<const SettingRow> SettingRows() { return kRows; }

const SettingRow* FindSettingRow(const SettingRow::Field& field)
{
    for (const SettingRow& row : kRows)
        if (row.field == field)
            return &row;
    return nullptr;
}

const SettingRow* FindSettingRow(QStringView name)
{
    for (const SettingRow& row : kRows)
        if (name.compare(QLatin1StringView(row.name), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

std::uint32_t SettingRow::Number(const Settings& settings) const
{
    return WithField(settings, *this, [](const auto& value) -> std::uint32_t {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>)
            return value ? 1 : 0;
        else if constexpr (std::is_same_v<T, QString>)
            return 0;
        else
            return static_cast<std::uint32_t>(value);
    });
}

void SettingRow::SetNumber(Settings& settings, std::uint32_t number) const
{
    WithField(settings, *this, [number](auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>)
            value = number != 0;
        else if constexpr (!std::is_same_v<T, QString>)
            value = static_cast<T>(number);
    });
}

QString SettingRow::Text(const Settings& settings) const
{
    return WithField(settings, *this, [](const auto& value) -> QString {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
            return value;
        else
            return {};
    });
}

void SettingRow::SetText(Settings& settings, const QString& text) const
{
    WithField(settings, *this, [&text](auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
            value = text;
    });
}

void SettingRow::Reset(Settings& settings) const
{
    if (const auto* number = std::get_if<std::uint32_t>(&byDefault))
        SetNumber(settings, *number);
    else if (const auto* text = std::get_if<const char*>(&byDefault))
        SetText(settings, **text ? QString::fromUtf8(*text) : QString());
    else
        SetText(settings, std::get<QString (*)()>(byDefault)());
}

Settings::Settings() : ProfileBase(kRootKeyPath) { SetDefaults(); }

bool Settings::SetDefaults()
{
    for (const SettingRow& row : kRows)
        row.Reset(*this);
    return true;
}

void Settings::LoadRow(const SettingRow& row)
{
    switch (row.Form()) {
    case StoredForm::Flag:
        row.SetNumber(*this, ReadByte(kConfigKey, row.name, static_cast<std::uint8_t>(row.Number(*this))));
        break;
    case StoredForm::Number:
        row.SetNumber(*this, ReadUInt32(kConfigKey, row.name, row.Number(*this)));
        break;
    case StoredForm::Text:
        row.SetText(*this, ReadString(kConfigKey, row.name, row.Text(*this), row.textBufferBytes));
        break;
    }
}

void Settings::SaveRow(const SettingRow& row)
{
    switch (row.Form()) {
    case StoredForm::Flag:
        WriteByte(kConfigKey, row.name, static_cast<std::uint8_t>(row.Number(*this)));
        break;
    case StoredForm::Number:
        WriteUInt32(kConfigKey, row.name, row.Number(*this));
        break;
    case StoredForm::Text:
        WriteString(kConfigKey, row.name, row.Text(*this));
        break;
    }
}

bool Settings::Load()
{
    Batch batch(*this);
    ForEachRowInReadOrder(kRows, [this](const SettingRow& row) { LoadRow(row); });
    return true;
}

bool Settings::Save()
{
    if (!IsChanged())
        return true;
    Batch batch(*this);
    for (const SettingRow& row : kRows)
        SaveRow(row);
    return true;
}
