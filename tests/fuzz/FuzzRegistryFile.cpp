// libFuzzer target: arbitrary bytes as the registry file. What one parse keeps is written out and
// parsed again: the writer's text must read whole, to the same keys and values. Texts that begin
// with U+FEFF or U+FFFE (a byte-order mark in the wrong place) are added to every input and must
// come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "settings/RegistryFile.h"
#include "settings/SettingsConstants.h"

namespace {

bool SameKeys(const RegistryFile& a, const RegistryFile& b)
{
    if (a.Keys().size() != b.Keys().size())
        return false;
    for (size_t k = 0; k < a.Keys().size(); ++k) {
        const RegKey& x = a.Keys()[k];
        const RegKey& y = b.Keys()[k];
        if (x.path != y.path || x.values.size() != y.values.size())
            return false;
        for (size_t v = 0; v < x.values.size(); ++v)
            if (x.values[v].name != y.values[v].name || x.values[v].type != y.values[v].type ||
                x.values[v].data != y.values[v].data)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    RegistryFile first;
    first.Parse(raw);
    const QString text = QString::fromUtf8(raw.left(64));
    first.Set("software\\Morvex\\fuzz", "feff", REG_SZ, RegistryFile::TextBytes(QChar(0xFEFF) + text));
    first.Set("software\\Morvex\\fuzz", "fffe", REG_SZ, RegistryFile::TextBytes(QChar(0xFFFE) + text));

    const QByteArray written = first.Serialize();
    RegistryFile second;
    if (!second.Parse(written))
        std::abort(); // the writer wrote a line the reader cannot read
    if (!SameKeys(first, second))
        std::abort();
    return 0;
}
